// Writes the ICC profiles that scripts/make-format-fixtures converts its pictures with, made with
// Little CMS 2 from their published primaries, so that no profile of unknown licence is needed:
//   adobe-rgb.icc    Adobe RGB (1998): D65, red (0.64, 0.33), green (0.21, 0.71), blue (0.15, 0.06),
//                    gamma 563/256
//   display-p3.icc   Display P3: D65, red (0.68, 0.32), green (0.265, 0.69), blue (0.15, 0.06), sRGB's curve
//   prophoto.icc     ProPhoto RGB (ROMM): D50, red (0.7347, 0.2653), green (0.1596, 0.8404), blue (0.0366,
//                    0.0001), gamma 1.8: a gamut far wider than sRGB's
//   cmyk.icc         inks by the naive conversion both ways (red = (1 - C)(1 - K), black the least of the
//                    three), as lookup tables from and to CIELAB
//   broken.icc       an RGB profile's header over data that ends too soon
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

bool SaveRgb(const std::string& name, const char* description, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve,
             cmsCIExyY white = kD65) {
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  if (profile == nullptr) return false;
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  const bool saved = cmsSaveProfileToFile(profile, name.c_str()) != 0;
  cmsCloseProfile(profile);
  return saved;
}

cmsHTRANSFORM LabToSrgb, SrgbToLab;

// CMYK (16 bits each, 0 no ink) to Lab, through sRGB.
int InksToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  const double k = in[3] / 65535.0;
  cmsUInt16Number rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = cmsUInt16Number(std::clamp((1 - in[c] / 65535.0) * (1 - k), 0.0, 1.0) * 65535 + 0.5);
  cmsDoTransform(SrgbToLab, rgb, out, 1);
  return 1;
}

int LabToInks(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  cmsUInt16Number rgb[3];
  cmsDoTransform(LabToSrgb, in, rgb, 1);
  const double r = rgb[0] / 65535.0, g = rgb[1] / 65535.0, b = rgb[2] / 65535.0;
  const double k = 1 - std::max({r, g, b});
  const double white = 1 - k;
  const double inks[4] = {white > 0 ? 1 - r / white : 0, white > 0 ? 1 - g / white : 0, white > 0 ? 1 - b / white : 0, k};
  for (int c = 0; c < 4; ++c) out[c] = cmsUInt16Number(std::clamp(inks[c], 0.0, 1.0) * 65535 + 0.5);
  return 1;
}

bool SaveCmyk(const std::string& name) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // A version 2 profile, its tables in version 2's Lab encoding: lut16 takes a bare lookup table.
  cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
  SrgbToLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_LabV2_16, INTENT_RELATIVE_COLORIMETRIC, 0);
  LabToSrgb = cmsCreateTransform(lab, TYPE_LabV2_16, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* forward = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
  cmsStageSampleCLut16bit(forward, InksToLab, nullptr, 0);
  cmsPipelineInsertStage(toLab, cmsAT_END, forward);
  cmsPipeline* fromLab = cmsPipelineAlloc(nullptr, 3, 4);
  cmsStage* backward = cmsStageAllocCLut16bit(nullptr, 9, 3, 4, nullptr);
  cmsStageSampleCLut16bit(backward, LabToInks, nullptr, 0);
  cmsPipelineInsertStage(fromLab, cmsAT_END, backward);
  cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
  cmsWriteTag(profile, cmsSigBToA0Tag, fromLab);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", "Naive inks");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  const bool saved = cmsSaveProfileToFile(profile, name.c_str()) != 0;
  cmsPipelineFree(toLab), cmsPipelineFree(fromLab);
  cmsCloseProfile(profile), cmsCloseProfile(srgb), cmsCloseProfile(lab);
  return saved;
}

}  // namespace

void ShowError(cmsContext, cmsUInt32Number, const char* text) { std::fprintf(stderr, "make-profiles: %s\n", text); }

int main(int argc, char** argv) {
  cmsSetLogErrorHandler(ShowError);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-profiles FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  cmsToneCurve* adobe = cmsBuildGamma(nullptr, 563.0 / 256.0);
  const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* p3 = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  cmsToneCurve* romm = cmsBuildGamma(nullptr, 1.8);
  bool ok = SaveRgb(folder + "/adobe-rgb.icc", "Adobe RGB (1998) primaries",
                    {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, adobe) &&
            SaveRgb(folder + "/display-p3.icc", "Display P3 primaries",
                    {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}}, p3) &&
            SaveRgb(folder + "/prophoto.icc", "ProPhoto RGB primaries",
                    {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, romm, {0.3457, 0.3585, 1.0}) &&
            SaveCmyk(folder + "/cmyk.icc");
  cmsFreeToneCurve(adobe), cmsFreeToneCurve(p3), cmsFreeToneCurve(romm);
  // A profile cut short: its header claims more than there is.
  if (ok) {
    std::FILE* whole = std::fopen((folder + "/adobe-rgb.icc").c_str(), "rb");
    std::vector<unsigned char> bytes(200);
    ok = whole != nullptr && std::fread(bytes.data(), 1, bytes.size(), whole) == bytes.size();
    if (whole != nullptr) std::fclose(whole);
    std::FILE* broken = ok ? std::fopen((folder + "/broken.icc").c_str(), "wb") : nullptr;
    ok = broken != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), broken) == bytes.size();
    if (broken != nullptr) ok = std::fclose(broken) == 0 && ok;
  }
  if (!ok) std::fprintf(stderr, "make-profiles: cannot write the profiles into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
