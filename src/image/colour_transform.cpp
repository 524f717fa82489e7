// Little CMS 2 is seen here alone. 8 bits in and out, or 16 for pictures of more than 8 bits; relative
// colorimetric with black-point compensation.
#include "image/colour_transform.h"

#include <lcms2.h>

namespace vexlume {

const bool kColourProfilesConverted = true;

namespace {

// One colour conversion to sRGB with its own lcms2 context, so that its messages are its own and any
// thread may use it.
class LcmsTransform final : public ColorTransform {
 public:
  ~LcmsTransform() override {
    if (Transform_ != nullptr) cmsDeleteTransform(Transform_);
    if (Context_ != nullptr) cmsDeleteContext(Context_);
  }

  // Of the profile's colours, for rows of `pixels`; nullptr with `why` set when it cannot be used.
  static std::unique_ptr<LcmsTransform> OfProfile(const uint8_t* data, size_t size, StoredPixels pixels,
                                                   SampleBits bits, std::string& why) {
    auto made = std::unique_ptr<LcmsTransform>(new LcmsTransform());
    if (made->Context_ == nullptr) return why = "no memory for it", nullptr;
    cmsHPROFILE profile = cmsOpenProfileFromMemTHR(made->Context_, data, static_cast<cmsUInt32Number>(size));
    if (profile == nullptr) return why = made->Message("it is damaged"), nullptr;
    made->Make(profile, pixels, bits, why);
    cmsCloseProfile(profile);
    return made->Transform_ != nullptr ? std::move(made) : nullptr;
  }

  static std::unique_ptr<LcmsTransform> OfRgb(const double* xy, const RgbCurve& shape, StoredPixels pixels,
                                              SampleBits bits, std::string& why) {
    auto made = std::unique_ptr<LcmsTransform>(new LcmsTransform());
    if (made->Context_ == nullptr) return why = "no memory for it", nullptr;
    const cmsCIExyY white = {xy[0], xy[1], 1.0};
    const cmsCIExyYTRIPLE primaries = {{xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}, {xy[6], xy[7], 1.0}};
    const cmsFloat64Number parameters[5] = {shape.G, shape.A, shape.B, shape.C, shape.D};
    cmsToneCurve* curve = shape.Piecewise ? cmsBuildParametricToneCurve(made->Context_, 4, parameters)
                                          : cmsBuildGamma(made->Context_, shape.G);
    if (curve == nullptr) return why = "its gamma cannot be used", nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfileTHR(made->Context_, &white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (profile == nullptr) return why = made->Message("its primaries cannot be used"), nullptr;
    made->Make(profile, pixels, bits, why);
    cmsCloseProfile(profile);
    return made->Transform_ != nullptr ? std::move(made) : nullptr;
  }

  // A row of `width` pixels of the transform's form into sRGB, 3 bytes a pixel.
  void Convert(const uint8_t* samples, uint8_t* rgb, uint32_t width) const override {
    cmsDoTransform(Transform_, samples, rgb, width);
  }
  void Convert(const uint16_t* samples, uint16_t* rgb, uint32_t width) const override {
    cmsDoTransform(Transform_, samples, rgb, width);
  }

 private:
  LcmsTransform() : Context_(cmsCreateContext(nullptr, this)) {
    if (Context_ != nullptr) cmsSetLogErrorHandlerTHR(Context_, KeepMessage);
  }

  static void KeepMessage(cmsContext context, cmsUInt32Number, const char* text) {
    auto* self = static_cast<LcmsTransform*>(cmsGetContextUserData(context));
    if (self != nullptr && self->Message_.empty() && text != nullptr) self->Message_ = text;
  }

  std::string Message(const std::string& otherwise) const {
    return Message_.empty() ? otherwise : otherwise + ": " + Message_;
  }

  void Make(cmsHPROFILE profile, StoredPixels pixels, SampleBits bits, std::string& why) {
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    const bool inks = pixels == StoredPixels::Cmyk || pixels == StoredPixels::InvertedCmyk;
    const cmsUInt32Number extra = pixels == StoredPixels::Rgba ? 1 : 0;
    const cmsUInt32Number bytes = bits == SampleBits::Sixteen ? 2 : 1;
    cmsUInt32Number format = 0;
    if (space == cmsSigRgbData && !inks) {
      format = COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(bytes) | EXTRA_SH(extra);
    } else if (space == cmsSigGrayData && !inks) {
      // Grey rows come as red, green and blue alike: the first is the grey, the others are passed by.
      format = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(bytes) | EXTRA_SH(2 + extra);
    } else if (space == cmsSigCmykData && inks) {
      format = pixels == StoredPixels::Cmyk ? TYPE_CMYK_8 : TYPE_CMYK_8_REV;
    } else {
      why = inks ? "it is not a CMYK profile, and the picture is CMYK" : "it is not an RGB or grey profile";
      return;
    }
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(Context_);
    if (srgb == nullptr) {
      why = Message("no memory for it");
      return;
    }
    Transform_ = cmsCreateTransformTHR(Context_, profile, format, srgb, bytes == 2 ? TYPE_RGB_16 : TYPE_RGB_8,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsCloseProfile(srgb);
    if (Transform_ == nullptr) why = Message("it cannot be used");
  }

  cmsContext Context_ = nullptr;
  cmsHTRANSFORM Transform_ = nullptr;
  std::string Message_;
};

}  // namespace

std::unique_ptr<ColorTransform> ColorTransform::OfProfile(const uint8_t* data, size_t size, StoredPixels pixels,
                                                          SampleBits bits, std::string& why) {
  return LcmsTransform::OfProfile(data, size, pixels, bits, why);
}

std::unique_ptr<ColorTransform> ColorTransform::OfRgb(const double* xy, const RgbCurve& curve, StoredPixels pixels,
                                                      SampleBits bits, std::string& why) {
  return LcmsTransform::OfRgb(xy, curve, pixels, bits, why);
}

}  // namespace vexlume
