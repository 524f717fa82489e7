#include "fit/adjustments.h"

#include <algorithm>
#include <cmath>

namespace vexlume {

namespace {

struct Hsl {
  double Hue = 0, Saturation = 0, Lightness = 0;  // hue in sixths of the circle, 0..6
};

Hsl ToHsl(double r, double g, double b) {
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  Hsl hsl;
  hsl.Lightness = (high + low) / 2.0;
  const double chroma = high - low;
  if (chroma <= 0.0) return hsl;
  hsl.Saturation = chroma / (1.0 - std::fabs(2.0 * hsl.Lightness - 1.0));
  if (high == r) hsl.Hue = std::fmod((g - b) / chroma + 6.0, 6.0);
  else if (high == g) hsl.Hue = (b - r) / chroma + 2.0;
  else hsl.Hue = (r - g) / chroma + 4.0;
  return hsl;
}

void FromHsl(const Hsl& hsl, double out[3]) {
  const double chroma = (1.0 - std::fabs(2.0 * hsl.Lightness - 1.0)) * hsl.Saturation;
  const double second = chroma * (1.0 - std::fabs(std::fmod(hsl.Hue, 2.0) - 1.0));
  const double low = hsl.Lightness - chroma / 2.0;
  double r = 0, g = 0, b = 0;
  switch (std::min(5, static_cast<int>(hsl.Hue))) {
    case 0: r = chroma, g = second; break;
    case 1: r = second, g = chroma; break;
    case 2: g = chroma, b = second; break;
    case 3: g = second, b = chroma; break;
    case 4: r = second, b = chroma; break;
    default: r = chroma, b = second; break;
  }
  out[0] = r + low, out[1] = g + low, out[2] = b + low;
}

uint8_t ToByte(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5); }

}  // namespace

void AdjustSrgbRow(const PictureAdjustments& adjustments, uint8_t* rgb, size_t pixels) {
  const bool modulate = adjustments.Brightness != 100.0 || adjustments.Saturation != 100.0;
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* pixel = rgb + i * 3;
    double value[3] = {pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0};
    if (modulate) {
      Hsl hsl = ToHsl(value[0], value[1], value[2]);
      hsl.Lightness = std::clamp(hsl.Lightness * adjustments.Brightness / 100.0, 0.0, 1.0);
      hsl.Saturation = std::clamp(hsl.Saturation * adjustments.Saturation / 100.0, 0.0, 1.0);
      FromHsl(hsl, value);
    }
    for (double& v : value) {
      v = std::clamp(v, 0.0, 1.0);
      if (adjustments.Contrast != 100.0) v = std::clamp(0.5 + (v - 0.5) * adjustments.Contrast / 100.0, 0.0, 1.0);
      if (adjustments.Gamma != 1.0) v = std::pow(v, 1.0 / adjustments.Gamma);
    }
    for (int c = 0; c < 3; ++c) pixel[c] = ToByte(value[c]);
  }
}

}  // namespace vexlume
