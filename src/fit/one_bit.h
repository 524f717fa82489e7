// One-bit mode: 2N display pixels per line, each showing palette entry 15 (a 1) or entry 0 (a 0).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fit/display_layout.h"
#include "fit/error_diffusion.h"
#include "fit/picture.h"

namespace vexlume {

struct OneBitLayout {
  uint32_t Width = 0, Lines = 0;  // display pixels
  std::vector<uint8_t> Bits;      // width x lines, 0 or 1
};

constexpr uint8_t kOneBitOnEntry = 15;
constexpr uint8_t kOneBitOffEntry = 0;

// Each covered pixel's target is reduced to its share between the two colours (least squares in
// luminance-weighted linear light), which is then dithered: serpentine error diffusion on the share
// with `diffusion`'s kernel and strength, the 8x8 Bayer order, or a plain threshold at one half.
// Uncovered pixels show `border` (0 or 1), by default the darker colour.
OneBitLayout FitOneBit(const LinearPicture& frame, const Rect& covered, const FitTarget& target, Dithering dithering,
                       const DiffusionChoice& diffusion = {}, std::optional<uint8_t> border = std::nullopt);

LinearPicture RenderOneBit(const OneBitLayout& layout, const FitTarget& target);

}  // namespace vexlume
