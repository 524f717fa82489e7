#include "fit/one_bit.h"

#include <algorithm>

#include "io/failure.h"

namespace vexlume {

namespace {
constexpr float kLuminance[3] = {0.2126f, 0.7152f, 0.0722f};

uint8_t BayerEight(uint32_t x, uint32_t y) {
  // Built from the 2x2 order by interleaving the bits of x ^ y and y.
  const uint32_t a = x ^ y;
  return uint8_t(((a & 1) << 5) | ((y & 1) << 4) | ((a & 2) << 2) | ((y & 2) << 1) | ((a & 4) >> 1) | ((y & 4) >> 2));
}
}  // namespace

OneBitLayout FitOneBit(const LinearPicture& frame, const Rect& covered, const FitTarget& target, Dithering dithering) {
  if (covered.x + covered.width > frame.width || covered.y + covered.height > frame.height)
    throw Failure(FailureKind::InvalidGraphic, "Covered rectangle outside the frame");
  const LinearRgb on = ColorValueToLinear(target.palette[kOneBitOnEntry]);
  const LinearRgb off = ColorValueToLinear(target.palette[kOneBitOffEntry]);
  const float span[3] = {on.red - off.red, on.green - off.green, on.blue - off.blue};
  float spanSquared = 0.0f;
  for (int c = 0; c < 3; ++c) spanSquared += kLuminance[c] * span[c] * span[c];
  float darkness = 0.0f;  // on's luminance minus off's
  for (int c = 0; c < 3; ++c) darkness += kLuminance[c] * span[c];
  OneBitLayout layout;
  layout.width = frame.width;
  layout.lines = frame.height;
  layout.bits.assign(size_t{frame.width} * frame.height, darkness < 0.0f ? 1 : 0);
  const int width = int(covered.width);
  std::vector<float> current(size_t(width) + 2, 0.0f), next(size_t(width) + 2, 0.0f);
  for (uint32_t y = 0; y < covered.height; ++y) {
    std::fill(next.begin(), next.end(), 0.0f);
    const bool forward = y % 2 == 0;
    for (int i = 0; i < width; ++i) {
      const int x = forward ? i : width - 1 - i;
      const float* pixel = frame.At(covered.x + uint32_t(x), covered.y + y);
      float share = 0.0f;
      if (spanSquared > 0.0f) {
        for (int c = 0; c < 3; ++c)
          share += kLuminance[c] * (pixel[c] - (c == 0 ? off.red : c == 1 ? off.green : off.blue)) * span[c];
        share = std::clamp(share / spanSquared, 0.0f, 1.0f);
      }
      uint8_t bit = 0;
      const uint32_t displayX = covered.x + uint32_t(x), displayY = covered.y + y;
      if (dithering == Dithering::ErrorDiffusion) {
        const float wanted = share + current[size_t(x) + 1];
        bit = wanted >= 0.5f ? 1 : 0;
        const float left = wanted - bit;
        const int step = forward ? 1 : -1;
        current[size_t(x + 1 + step)] += left * (7.0f / 16.0f);
        next[size_t(x + 1 - step)] += left * (3.0f / 16.0f);
        next[size_t(x + 1)] += left * (5.0f / 16.0f);
        next[size_t(x + 1 + step)] += left * (1.0f / 16.0f);
      } else if (dithering == Dithering::Ordered) {
        bit = share * 64.0f > BayerEight(displayX % 8, displayY % 8) + 0.5f ? 1 : 0;
      } else {
        bit = share >= 0.5f ? 1 : 0;
      }
      layout.bits[size_t{displayY} * layout.width + displayX] = bit;
    }
    std::swap(current, next);
  }
  return layout;
}

LinearPicture RenderOneBit(const OneBitLayout& layout, const FitTarget& target) {
  LinearPicture picture(layout.width, layout.lines);
  const LinearRgb on = ColorValueToLinear(target.palette[kOneBitOnEntry]);
  const LinearRgb off = ColorValueToLinear(target.palette[kOneBitOffEntry]);
  for (size_t i = 0; i < layout.bits.size(); ++i) {
    const LinearRgb& color = layout.bits[i] ? on : off;
    picture.rgb[i * 3] = color.red, picture.rgb[i * 3 + 1] = color.green, picture.rgb[i * 3 + 2] = color.blue;
  }
  return picture;
}

}  // namespace vexlume
