#include "fit/scielab.h"

#include <algorithm>
#include <cmath>
#include <memory>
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

// Lines a task filters: enough work to outweigh handing it out, and still many tasks for the threads.
constexpr size_t kLinesPerTask = 4;

// One line filtered across, edges repeated. Each output is its taps' sum in tap order whatever the
// path: the middle of the line, where no tap reaches past an edge, in runs the compiler can vectorise
// across pixels.
void ConvolveLine(const double* row, double* result, int width, const std::vector<double>& kernel) {
  const int radius = int(kernel.size() / 2);
  const auto edge = [&](int x) {
    double total = 0.0;
    for (int k = -radius; k <= radius; ++k) total += kernel[size_t(k + radius)] * row[std::clamp(x + k, 0, width - 1)];
    result[x] = total;
  };
  const int first = std::min(radius, width), last = std::max(first, width - radius);
  for (int x = 0; x < first; ++x) edge(x);
  std::fill(result + first, result + last, 0.0);
  for (int k = -radius; k <= radius; ++k) {
    const double weight = kernel[size_t(k + radius)];
    for (int x = first; x < last; ++x) result[x] += weight * row[x + k];
  }
  for (int x = last; x < width; ++x) edge(x);
}

// A part of a picture, read where it lies.
struct PictureArea {
  const LinearPicture* Picture;
  Rect Area;
};

// The pictures' parts (all of one size) filtered across with every Gaussian of every channel, then
// filtered down a line at a time on request. Each pixel's sums are taken in the same order as by
// one thread in one pass, so the figures do not depend on how the lines are shared. The planes are
// first written by the tasks that fill them: that also shares out the cost of their fresh pages.
class SeenPictures {
 public:
  SeenPictures(const std::vector<PictureArea>& pictures, const EyeFilters& filters, WorkerPool* workers)
      : Filters_(filters), Width_(pictures.front().Area.Width), Height_(pictures.front().Area.Height) {
    for (int c = 0; c < 3; ++c) First_[size_t(c) + 1] = First_[size_t(c)] + filters.Channels[c].Gaussians.size();
    const size_t pixels = size_t{Width_} * Height_;
    Across_.resize(pictures.size());
    for (auto& planes : Across_)
      for (size_t g = 0; g < First_[3]; ++g) planes.push_back(std::make_unique_for_overwrite<double[]>(pixels));
    const size_t blocks = Blocks();
    RunEach(workers, pictures.size() * blocks, [&](size_t task, unsigned) {
      const PictureArea& part = pictures[task / blocks];
      const uint32_t top = uint32_t(task % blocks * kLinesPerTask);
      const uint32_t bottom = std::min(Height_, uint32_t(top + kLinesPerTask));
      std::array<std::vector<double>, 3> opponent;
      for (std::vector<double>& channel : opponent) channel.resize(Width_);
      for (uint32_t y = top; y < bottom; ++y) {
        const float* row = part.Picture->At(part.Area.X, part.Area.Y + y);
        for (uint32_t x = 0; x < Width_; ++x) {
          const float* p = row + size_t{x} * 3;
          const std::array<double, 3> o = XyzToOpponent(LinearToXyz({p[0], p[1], p[2]}));
          for (int c = 0; c < 3; ++c) opponent[size_t(c)][x] = o[size_t(c)];
        }
        for (int c = 0; c < 3; ++c)
          for (size_t g = 0; g < filters.Channels[c].Gaussians.size(); ++g)
            ConvolveLine(opponent[size_t(c)].data(), &Across_[task / blocks][First_[size_t(c)] + g][size_t{y} * Width_],
                         int(Width_), filters.Channels[c].Gaussians[g]);
      }
    });
  }

  uint32_t Width() const { return Width_; }
  uint32_t Height() const { return Height_; }
  size_t Blocks() const { return (Height_ + kLinesPerTask - 1) / kLinesPerTask; }

  // Line y of picture n as seen, in XYZ; `down` and `seen` are the caller's scratch.
  void Line(size_t n, uint32_t y, std::vector<double>& down, std::array<std::vector<double>, 3>& seen,
            XyzColor* out) const {
    down.resize(Width_);
    for (int c = 0; c < 3; ++c) {
      const OpponentFilter& channel = Filters_.Channels[c];
      std::vector<double>& line = seen[size_t(c)];
      line.assign(Width_, 0.0);
      for (size_t g = 0; g < channel.Gaussians.size(); ++g) {
        Down(Across_[n][First_[size_t(c)] + g].get(), y, channel.Gaussians[g], down.data());
        for (uint32_t x = 0; x < Width_; ++x) line[x] += channel.Weights[g] * down[x];
      }
    }
    for (uint32_t x = 0; x < Width_; ++x) out[x] = OpponentToXyz({seen[0][x], seen[1][x], seen[2][x]});
  }

 private:
  // Line y of a plane filtered down, edges repeated.
  void Down(const double* plane, uint32_t y, const std::vector<double>& kernel, double* result) const {
    const int radius = int(kernel.size() / 2);
    std::fill(result, result + Width_, 0.0);
    for (int k = -radius; k <= radius; ++k) {
      const double* row = &plane[size_t(std::clamp(int(y) + k, 0, int(Height_) - 1)) * Width_];
      const double weight = kernel[size_t(k + radius)];
      for (uint32_t x = 0; x < Width_; ++x) result[x] += weight * row[x];
    }
  }

  const EyeFilters& Filters_;
  uint32_t Width_, Height_;
  std::array<size_t, 4> First_{};  // channel c's Gaussians in the planes: from First_[c] on
  std::vector<std::vector<std::unique_ptr<double[]>>> Across_;
};

// A part of a picture as seen, in XYZ, line after line.
std::vector<XyzColor> AreaAsSeen(const PictureArea& part, const EyeFilters& filters, WorkerPool* workers) {
  const SeenPictures seen({part}, filters, workers);
  std::vector<XyzColor> result(size_t{part.Area.Width} * part.Area.Height);
  RunEach(workers, seen.Height(), [&](size_t y, unsigned) {
    std::vector<double> down;
    std::array<std::vector<double>, 3> scratch;
    seen.Line(0, uint32_t(y), down, scratch, &result[y * part.Area.Width]);
  });
  return result;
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
  if (picture.Width == 0 || picture.Height == 0) return {};
  return AreaAsSeen({&picture, {0, 0, picture.Width, picture.Height}}, filters, workers);
}

ScielabJudge::ScielabJudge(const LinearPicture& frame, const Rect& covered, double samplesPerDegree,
                           WorkerPool* workers)
    : Covered_(covered), Width_(frame.Width), Height_(frame.Height), Filters_(MakeEyeFilters(samplesPerDegree)),
      Workers_(workers) {
  if (covered.Width == 0 || covered.Height == 0) return;
  if (covered.X + covered.Width > frame.Width || covered.Y + covered.Height > frame.Height)
    throw Failure(FailureKind::InvalidGraphic, "Crop outside the picture");
  Wanted_ = AreaAsSeen({&frame, covered}, Filters_, workers);
}

double ScielabJudge::Difference(const LinearPicture& shown) const {
  if (shown.Width != Width_ || shown.Height != Height_)
    throw Failure(FailureKind::InvalidGraphic, "Shown picture and frame differ in size");
  if (Covered_.Width == 0 || Covered_.Height == 0) return 0.0;
  const SeenPictures seen({{&shown, Covered_}}, Filters_, Workers_);
  // Each line's sum on its own, added up in order: the same figure however the lines are shared.
  std::vector<double> lineTotals(Covered_.Height);
  RunEach(Workers_, seen.Blocks(), [&](size_t block, unsigned) {
    std::vector<double> down;
    std::array<std::vector<double>, 3> scratch;
    std::vector<XyzColor> shownLine(Covered_.Width);
    const uint32_t top = uint32_t(block * kLinesPerTask), bottom = std::min(Covered_.Height, uint32_t(top + kLinesPerTask));
    for (uint32_t y = top; y < bottom; ++y) {
      seen.Line(0, y, down, scratch, shownLine.data());
      const XyzColor* wanted = &Wanted_[size_t{y} * Covered_.Width];
      double lineTotal = 0.0;
      for (uint32_t x = 0; x < Covered_.Width; ++x) lineTotal += Ciede2000(XyzToLab(shownLine[x]), XyzToLab(wanted[x]));
      lineTotals[y] = lineTotal;
    }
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
