// Plain fits to judge the fitter by. Two snap k-means centres to the pool and then dither with
// DitherFloydSteinberg (error_diffusion.h), four registers, no marks; the third shows what that
// dither does when the registers' rule is lifted.
//
// k-means (k = 4) in CIELAB, deterministic: points weighted; the first centres are the weighted means
// of the four quarters of the points taken in order of lightness (ties by position); then up to
// kKMeansIterations rounds of assigning every point to its nearest centre (Euclidean, ties to the
// lower centre) and moving each centre to the weighted mean of its points (a centre without points
// stays), stopping early when no point changes centre. Each centre is snapped to the pool colour
// nearest in CIELAB (ties to the earlier pool entry); two centres may snap to the same colour.
#pragma once

#include <array>
#include <vector>

#include "fit/fit_domain.h"

namespace vexlume {

// Enough for the assignments to settle on pictures of this size; a fixed cap keeps it deterministic.
constexpr int kKMeansIterations = 30;

struct WeightedLab {
  LabColor Color;
  float Weight;
};
std::array<LabColor, 4> KMeansFour(const std::vector<WeightedLab>& points);

// (a): one set of four colours for the whole picture, k-means over all its covered pixels.
DisplayLayout FitBaselineWholePicture(const LinearPicture& frame, const Rect& covered, const FitTarget& target);
// (b): each line its own four colours, k-means over the line's pixels (weight 1) and those of the
// lines above and below (weight 1/2).
DisplayLayout FitBaselinePerLine(const LinearPicture& frame, const Rect& covered, const FitTarget& target);
// The no-register limit: the same dither with each pixel free to take any pool colour. No layout
// can show it, so it gives the shown picture itself (DitherAnyPoolColor).
LinearPicture FitBaselineNoRegisters(const LinearPicture& frame, const Rect& covered, const FitTarget& target);

}  // namespace vexlume
