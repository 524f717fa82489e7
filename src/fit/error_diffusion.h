// The dithering both baselines use, defined once:
//   serpentine Floyd-Steinberg over the covered pixels (even domain lines left to right, odd ones
//   right to left); the error is carried in linear light at full strength (weights 7/16 ahead,
//   3/16 behind below, 5/16 below, 1/16 ahead below; nothing is clamped); each pixel takes the
//   register of its line whose CIELAB colour is nearest (plain Euclidean distance, ties to the lower
//   register) to the CIELAB colour of its target plus the error it has received.
#pragma once

#include "fit/fit_domain.h"

namespace vexlume {

// Sets the values of the covered pixels of `layout`, whose registers 0..3 are chosen already.
void DitherFloydSteinberg(DisplayLayout& layout, const FitDomain& domain, const FitTarget& target);

}  // namespace vexlume
