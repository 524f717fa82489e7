// A picture's colours made sRGB, a row at a time: of an ICC profile, or of PNG's gamma and primaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "image/picture_rows.h"

namespace vexlume {

// Whether this build converts colour profiles: a static one has no Little CMS to link, and takes
// every picture as sRGB, with a warning for one that has a profile.
extern const bool kColourProfilesConverted;

class ColorTransform {
 public:
  virtual ~ColorTransform() = default;

  // Of the profile's colours, for rows of `pixels` of `bits`; nullptr, with `why` set, when it cannot be
  // used (damaged, or not of the rows' colours).
  static std::unique_ptr<ColorTransform> OfProfile(const uint8_t* data, size_t size, StoredPixels pixels,
                                                   SampleBits bits, std::string& why);
  // Of RGB on the given primaries and white (x, y: white, red, green, blue) under `curve`.
  static std::unique_ptr<ColorTransform> OfRgb(const double* xy, const RgbCurve& curve, StoredPixels pixels,
                                               SampleBits bits, std::string& why);

  // A row of `width` pixels of the transform's form into sRGB, 3 samples a pixel: bytes for a transform
  // made for SampleBits::Eight, 16-bit values for one made for Sixteen.
  virtual void Convert(const uint8_t* samples, uint8_t* rgb, uint32_t width) const = 0;
  virtual void Convert(const uint16_t* samples, uint16_t* rgb, uint32_t width) const = 0;
};

}  // namespace vexlume
