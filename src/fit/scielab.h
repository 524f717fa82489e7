// Spatial CIELAB (Zhang and Wandell): the difference between two pictures as an eye sees them from
// a given distance, where fine detail in colour blurs away much sooner than fine detail in light.
//
// Each picture goes from linear light to CIE XYZ and on into three opponent channels (luminance,
// red-green, blue-yellow: Poirson and Wandell's transform); each channel is filtered with its own
// sum of Gaussians, whose spreads are angles of view and so become pixels through the samples per
// degree; the channels go back to XYZ, then CIELAB (the D65 white of sRGB), and the figure is the
// mean CIEDE2000 over the pixels. Lower is better.
//
// The filters are those published with the measure: each Gaussian exp(-(x^2 + y^2) / s^2) with s
// its spread in degrees, sampled over one degree of view (an odd number of samples, about as many
// as a degree holds) and normalised to sum 1; a channel's Gaussians weighed by their published
// weights, scaled to sum 1 so that a flat field keeps its colour. Each Gaussian is separable, so a
// channel is filtered as a sum of row-then-column passes; beyond the edges the edge pixels repeat.
#pragma once

#include <array>
#include <vector>

#include "fit/picture.h"

namespace vexlume {

class WorkerPool;

// One opponent channel's filter: Gaussians (each one-dimensional, normalised, centred on its middle
// tap) and their weights.
struct OpponentFilter {
  std::vector<std::vector<double>> Gaussians;
  std::vector<double> Weights;
};
struct EyeFilters {
  int Radius = 0;  // taps on each side of the centre
  std::array<OpponentFilter, 3> Channels;
};

// Pixels a degree of view, in the grid of the view (320 display pixels across at 160 pixels a line),
// for the picture seen from `pictureHeights` times its height: 64/15 a picture height, so 12.8 at 3
// and 25.6 at 6.
constexpr double kSamplesPerDegreePerPictureHeight = 64.0 / 15.0;
constexpr double SamplesPerDegreeAt(double pictureHeights) { return pictureHeights * kSamplesPerDegreePerPictureHeight; }

// `samplesPerDegree` must be positive and finite (std::invalid_argument otherwise).
EyeFilters MakeEyeFilters(double samplesPerDegree);

// Opponent channels of XYZ, and back.
std::array<double, 3> XyzToOpponent(const XyzColor& color);
XyzColor OpponentToXyz(const std::array<double, 3>& opponent);

// What the eye makes of `picture`: each pixel's XYZ after the opponent filters.
std::vector<XyzColor> FilterAsSeen(const LinearPicture& picture, const EyeFilters& filters, WorkerPool* workers = nullptr);

// The mean S-CIELAB difference of `shown` and `frame` (the same size) over `covered`, at
// `samplesPerDegree` pixels a degree of view. `threads` (0: every core) share the work; the figure is
// the same with any number.
double ScielabDifference(const LinearPicture& shown, const LinearPicture& frame, const Rect& covered,
                         double samplesPerDegree, unsigned threads = 1);

// The same figure for many pictures against one frame, the frame filtered once: for a search that
// judges its layouts as they come. `workers` (may be null) share the work and must outlive it.
class ScielabJudge {
 public:
  ScielabJudge(const LinearPicture& frame, const Rect& covered, double samplesPerDegree, WorkerPool* workers);
  double Difference(const LinearPicture& shown) const;

 private:
  Rect Covered_;
  uint32_t Width_, Height_;
  EyeFilters Filters_;
  WorkerPool* Workers_;
  std::vector<XyzColor> Wanted_;
};

}  // namespace vexlume
