#include "fit/one_bit.h"

#include <algorithm>
#include <array>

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

OneBitLayout FitOneBit(const LinearPicture& frame, const Rect& covered, const FitTarget& target, Dithering dithering,
                       const DiffusionChoice& diffusion, std::optional<uint8_t> border) {
  if (covered.X + covered.Width > frame.Width || covered.Y + covered.Height > frame.Height)
    throw Failure(FailureKind::InvalidGraphic, "Covered rectangle outside the frame");
  const LinearRgb on = ColorValueToLinear(target.Palette[kOneBitOnEntry]);
  const LinearRgb off = ColorValueToLinear(target.Palette[kOneBitOffEntry]);
  const float span[3] = {on.Red - off.Red, on.Green - off.Green, on.Blue - off.Blue};
  float spanSquared = 0.0f;
  for (int c = 0; c < 3; ++c) spanSquared += kLuminance[c] * span[c] * span[c];
  float darkness = 0.0f;  // on's luminance minus off's
  for (int c = 0; c < 3; ++c) darkness += kLuminance[c] * span[c];
  OneBitLayout layout;
  layout.Width = frame.Width;
  layout.Lines = frame.Height;
  layout.Bits.assign(size_t{frame.Width} * frame.Height, border ? *border : darkness < 0.0f ? 1 : 0);
  const int width = int(covered.Width);
  const std::vector<KernelTap> taps = KernelTaps(diffusion.Kernel, diffusion.Strength);
  // The errors this line and the next two receive, with two pixels of margin on both sides.
  constexpr int kMargin = 2;
  std::array<std::vector<float>, 3> rows;
  for (auto& row : rows) row.assign(size_t(width) + 2 * kMargin, 0.0f);
  for (uint32_t y = 0; y < covered.Height; ++y) {
    std::vector<float>& current = rows[y % 3];
    const bool forward = y % 2 == 0;
    for (int i = 0; i < width; ++i) {
      const int x = forward ? i : width - 1 - i;
      const float* pixel = frame.At(covered.X + uint32_t(x), covered.Y + y);
      float share = 0.0f;
      if (spanSquared > 0.0f) {
        for (int c = 0; c < 3; ++c)
          share += kLuminance[c] * (pixel[c] - (c == 0 ? off.Red : c == 1 ? off.Green : off.Blue)) * span[c];
        share = std::clamp(share / spanSquared, 0.0f, 1.0f);
      }
      uint8_t bit = 0;
      const uint32_t displayX = covered.X + uint32_t(x), displayY = covered.Y + y;
      if (dithering == Dithering::ErrorDiffusion) {
        const float wanted = share + current[size_t(x + kMargin)];
        bit = wanted >= 0.5f ? 1 : 0;
        const float left = wanted - bit;
        const int step = forward ? 1 : -1;
        for (const KernelTap& tap : taps)
          rows[(y + uint32_t(tap.Down)) % 3][size_t(x + kMargin + step * tap.Across)] += left * tap.Weight;
      } else if (dithering == Dithering::Ordered) {
        bit = share * 64.0f > BayerEight(displayX % 8, displayY % 8) + 0.5f ? 1 : 0;
      } else {
        bit = share >= 0.5f ? 1 : 0;
      }
      layout.Bits[size_t{displayY} * layout.Width + displayX] = bit;
    }
    std::fill(current.begin(), current.end(), 0.0f);
  }
  return layout;
}

LinearPicture RenderOneBit(const OneBitLayout& layout, const FitTarget& target) {
  LinearPicture picture(layout.Width, layout.Lines);
  const LinearRgb on = ColorValueToLinear(target.Palette[kOneBitOnEntry]);
  const LinearRgb off = ColorValueToLinear(target.Palette[kOneBitOffEntry]);
  for (size_t i = 0; i < layout.Bits.size(); ++i) {
    const LinearRgb& color = layout.Bits[i] ? on : off;
    picture.Rgb[i * 3] = color.Red, picture.Rgb[i * 3 + 1] = color.Green, picture.Rgb[i * 3 + 2] = color.Blue;
  }
  return picture;
}

}  // namespace vexlume
