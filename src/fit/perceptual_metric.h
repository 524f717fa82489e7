// The local form of the measure's colour difference: for a colour c (linear light), a symmetric 3x3
// matrix A such that a small change d in linear light is seen as a CIEDE2000 difference of about
// sqrt(d^T A d). The fit's error model weighs errors with it.
//
// CIEDE2000 for small differences is a quadratic form in (dL, da', db): dL'/SL, the chroma change
// over SC and the hue change over SH, with a' = (1 + G) a. We take its weights at c, chain them
// with the derivative of CIELAB as a function of linear light, and leave out the rotation term (it
// only matters for deep blues). Basic operations only: the fit depends on it.
#pragma once

#include <array>

#include "fit/color_space.h"

namespace vexlume {

// xx, xy, xz, yy, yz, zz.
using SymmetricMatrix = std::array<float, 6>;

SymmetricMatrix PerceptualMetric(LinearRgb color);

// d^T A d.
inline float QuadraticForm(const SymmetricMatrix& a, float x, float y, float z) {
  return a[0] * x * x + a[3] * y * y + a[5] * z * z + 2.0f * (a[1] * x * y + a[2] * x * z + a[4] * y * z);
}

}  // namespace vexlume
