#include "fit/scielab.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fit/color_difference.h"
#include "fit/parallel.h"
#include "io/failure.h"

namespace vexlume {

namespace {

// XYZ to the opponent channels, rows luminance, red-green, blue-yellow, to the seven digits they are
// published with (the short form often quoted, 0.279 0.72 -0.107 / -0.449 0.29 -0.077 / ..., has the
// wrong sign on red-green's Z: with it white is far from neutral there).
constexpr double kXyzToOpponent[3][3] = {{0.2787336, 0.7218031, -0.1065520},
                                         {-0.4487736, 0.2898056, 0.0771569},
                                         {0.0859513, -0.5899859, 0.5011089}};

struct Inverse {
  double M[3][3];
};

Inverse InvertOpponent() {
  const auto& a = kXyzToOpponent;
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  Inverse inverse{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The cofactor of a[j][i], over the determinant.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      inverse.M[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
    }
  return inverse;
}

const Inverse kOpponentToXyz = InvertOpponent();

// Per channel: (weight, spread in degrees) of each Gaussian, as first published; the weights are
// scaled to sum 1 where the filters are made.
struct Component {
  double Weight, Spread;
};
const std::vector<Component> kChannelComponents[3] = {
    {{0.921, 0.0283}, {0.105, 0.133}, {-0.108, 4.336}},
    {{0.531, 0.0392}, {0.330, 0.494}},
    {{0.488, 0.0536}, {0.371, 0.386}},
};

// One-dimensional passes over a plane of width x height doubles, edges repeated.
void ConvolveRows(const std::vector<double>& in, std::vector<double>& out, int width, int height,
                  const std::vector<double>& kernel, WorkerPool* workers) {
  const int radius = int(kernel.size() / 2);
  RunEach(workers, size_t(height), [&](size_t y, unsigned) {
    const double* row = &in[y * size_t(width)];
    double* result = &out[y * size_t(width)];
    for (int x = 0; x < width; ++x) {
      double total = 0.0;
      for (int k = -radius; k <= radius; ++k) total += kernel[size_t(k + radius)] * row[std::clamp(x + k, 0, width - 1)];
      result[x] = total;
    }
  });
}

void ConvolveColumns(const std::vector<double>& in, std::vector<double>& out, int width, int height,
                     const std::vector<double>& kernel, WorkerPool* workers) {
  const int radius = int(kernel.size() / 2);
  RunEach(workers, size_t(height), [&](size_t yIndex, unsigned) {
    const int y = int(yIndex);
    double* result = &out[yIndex * size_t(width)];
    std::fill(result, result + width, 0.0);
    for (int k = -radius; k <= radius; ++k) {
      const double* row = &in[size_t(std::clamp(y + k, 0, height - 1)) * size_t(width)];
      const double weight = kernel[size_t(k + radius)];
      for (int x = 0; x < width; ++x) result[x] += weight * row[x];
    }
  });
}

}  // namespace

EyeFilters MakeEyeFilters(double samplesPerDegree) {
  if (!(samplesPerDegree > 0.0) || !std::isfinite(samplesPerDegree))
    throw std::invalid_argument("samples per degree must be a positive number");
  EyeFilters filters;
  // One degree of view, an odd number of samples: as many as the degree holds, rounded up to odd.
  // A cap keeps a huge value from asking for an unbounded filter; the widest spread that matters
  // is then far beyond any picture anyway.
  const double half = std::min(std::ceil(samplesPerDegree / 2.0), 4096.0);
  filters.Radius = int(half) - 1;
  for (int c = 0; c < 3; ++c) {
    OpponentFilter& channel = filters.Channels[c];
    double weightSum = 0.0;
    for (const Component& component : kChannelComponents[c]) weightSum += component.Weight;
    for (const Component& component : kChannelComponents[c]) {
      const double spread = component.Spread * samplesPerDegree;
      std::vector<double> gaussian(size_t(2 * filters.Radius + 1));
      double sum = 0.0;
      for (int k = -filters.Radius; k <= filters.Radius; ++k)
        sum += gaussian[size_t(k + filters.Radius)] = std::exp(-double(k) * k / (spread * spread));
      for (double& tap : gaussian) tap /= sum;
      channel.Gaussians.push_back(std::move(gaussian));
      channel.Weights.push_back(component.Weight / weightSum);
    }
  }
  return filters;
}

std::array<double, 3> XyzToOpponent(const XyzColor& color) {
  const auto& m = kXyzToOpponent;
  return {m[0][0] * color.X + m[0][1] * color.Y + m[0][2] * color.Z,
          m[1][0] * color.X + m[1][1] * color.Y + m[1][2] * color.Z,
          m[2][0] * color.X + m[2][1] * color.Y + m[2][2] * color.Z};
}

XyzColor OpponentToXyz(const std::array<double, 3>& o) {
  const auto& m = kOpponentToXyz.M;
  return {m[0][0] * o[0] + m[0][1] * o[1] + m[0][2] * o[2], m[1][0] * o[0] + m[1][1] * o[1] + m[1][2] * o[2],
          m[2][0] * o[0] + m[2][1] * o[1] + m[2][2] * o[2]};
}

std::vector<XyzColor> FilterAsSeen(const LinearPicture& picture, const EyeFilters& filters, WorkerPool* workers) {
  const int width = int(picture.Width), height = int(picture.Height);
  const size_t pixels = size_t(picture.Width) * picture.Height;
  std::array<std::vector<double>, 3> planes;
  for (std::vector<double>& plane : planes) plane.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const float* p = &picture.Rgb[i * 3];
    const std::array<double, 3> o = XyzToOpponent(LinearToXyz({p[0], p[1], p[2]}));
    for (int c = 0; c < 3; ++c) planes[c][i] = o[c];
  }
  std::vector<double> across(pixels), down(pixels), seen(pixels);
  for (int c = 0; c < 3; ++c) {
    const OpponentFilter& channel = filters.Channels[c];
    std::fill(seen.begin(), seen.end(), 0.0);
    for (size_t g = 0; g < channel.Gaussians.size(); ++g) {
      ConvolveRows(planes[c], across, width, height, channel.Gaussians[g], workers);
      ConvolveColumns(across, down, width, height, channel.Gaussians[g], workers);
      for (size_t i = 0; i < pixels; ++i) seen[i] += channel.Weights[g] * down[i];
    }
    planes[c].swap(seen);
  }
  std::vector<XyzColor> result(pixels);
  for (size_t i = 0; i < pixels; ++i) result[i] = OpponentToXyz({planes[0][i], planes[1][i], planes[2][i]});
  return result;
}

ScielabJudge::ScielabJudge(const LinearPicture& frame, const Rect& covered, double samplesPerDegree,
                           WorkerPool* workers)
    : Covered_(covered), Width_(frame.Width), Height_(frame.Height), Filters_(MakeEyeFilters(samplesPerDegree)),
      Workers_(workers) {
  if (covered.Width != 0 && covered.Height != 0) Wanted_ = FilterAsSeen(CropPicture(frame, covered), Filters_, workers);
}

double ScielabJudge::Difference(const LinearPicture& shown) const {
  if (shown.Width != Width_ || shown.Height != Height_)
    throw Failure(FailureKind::InvalidGraphic, "Shown picture and frame differ in size");
  if (Covered_.Width == 0 || Covered_.Height == 0) return 0.0;
  const std::vector<XyzColor> seen = FilterAsSeen(CropPicture(shown, Covered_), Filters_, Workers_);
  // Each line's sum on its own, added up in order: the same figure however the lines are shared.
  std::vector<double> lineTotals(Covered_.Height);
  RunEach(Workers_, Covered_.Height, [&](size_t y, unsigned) {
    double lineTotal = 0.0;
    for (size_t i = y * Covered_.Width; i < (y + 1) * Covered_.Width; ++i)
      lineTotal += Ciede2000(XyzToLab(seen[i]), XyzToLab(Wanted_[i]));
    lineTotals[y] = lineTotal;
  });
  double total = 0.0;
  for (double lineTotal : lineTotals) total += lineTotal;
  return total / (double(Covered_.Width) * Covered_.Height);
}

double ScielabDifference(const LinearPicture& shown, const LinearPicture& frame, const Rect& covered,
                         double samplesPerDegree, unsigned threads) {
  if (shown.Width != frame.Width || shown.Height != frame.Height)
    throw Failure(FailureKind::InvalidGraphic, "Shown picture and frame differ in size");
  WorkerPool workers(threads);
  return ScielabJudge(frame, covered, samplesPerDegree, &workers).Difference(shown);
}

}  // namespace vexlume
