// The Gaussian blur of the measure: how the eye mixes neighbouring display pixels.
#pragma once

#include "fit/picture.h"

namespace vexlume {

// Blurs `picture` in place with a sampled Gaussian of `sigma` pixels, cut at 4 sigma and normalised,
// rows then columns; beyond the picture's edges its edge pixels are repeated.
void GaussianBlur(LinearPicture& picture, double sigma);

}  // namespace vexlume
