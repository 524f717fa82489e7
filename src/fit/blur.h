// The Gaussian blur of the measure: how the eye mixes neighbouring display pixels.
#pragma once

#include "fit/picture.h"

namespace vexlume {

class WorkerPool;

// Blurs `picture` in place with a sampled Gaussian of `sigma` pixels, cut at 4 sigma and normalised,
// rows then columns; beyond the picture's edges its edge pixels are repeated.
// `workers`, if given, share the rows and the columns.
void GaussianBlur(LinearPicture& picture, double sigma, WorkerPool* workers = nullptr);

}  // namespace vexlume
