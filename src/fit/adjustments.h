// Changes made to a picture before it is fitted, on its sRGB-encoded values (0..1), in this order:
//   brightness and saturation as a modulation in HSL: the lightness and the saturation multiplied by
//     their percentage (100: unchanged), each then held to 0..1; HSL because that is where those
//     who modulate pictures know these two from, and a grey stays grey whatever the saturation;
//   contrast: each value moved from mid-grey (0.5) by its percentage, v' = 0.5 + (v - 0.5) c / 100;
//   gamma: v' = v^(1/G) (G > 1 lightens the middle tones, 1 leaves them).
// The result is rounded to whole sRGB bytes, as a picture edited first and saved would be.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlume {

struct PictureAdjustments {
  double Brightness = 100.0;  // percent
  double Contrast = 100.0;    // percent
  double Saturation = 100.0;  // percent
  double Gamma = 1.0;

  bool Changes() const { return Brightness != 100.0 || Contrast != 100.0 || Saturation != 100.0 || Gamma != 1.0; }
};

// `pixels` RGB byte triples adjusted in place.
void AdjustSrgbRow(const PictureAdjustments& adjustments, uint8_t* rgb, size_t pixels);

}  // namespace vexlume
