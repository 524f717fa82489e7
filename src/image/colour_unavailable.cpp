// A build without Little CMS (the static one): no profile is converted, and the user is told.
#include "image/colour_transform.h"

namespace vexlume {

const bool kColourProfilesConverted = false;

std::unique_ptr<ColorTransform> ColorTransform::OfProfile(const uint8_t*, size_t, StoredPixels, SampleBits,
                                                          std::string& why) {
  why = "this build converts no colour profile";
  return nullptr;
}

std::unique_ptr<ColorTransform> ColorTransform::OfRgb(const double*, const RgbCurve&, StoredPixels, SampleBits,
                                                      std::string& why) {
  why = "this build converts no colour profile";
  return nullptr;
}

}  // namespace vexlume
