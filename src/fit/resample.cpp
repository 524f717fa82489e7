/*
 * Fits a picture into a frame with a separable cubic filter. PlanFrame settles which part of the
 * source lands on which part of the frame, MakeResampleWeights turns each axis of that plan into a
 * table of taps, and FrameResampler applies the column table to each source row and the row table
 * to the queue of reduced rows. Rows must be added from 0 upwards without gaps, because the queue
 * is indexed by distance from its front, and Take comes last.
 */
#include "fit/resample.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "io/failure.h"

namespace vexlume {

namespace {
// Catmull-Rom cubic (B = 0, C = 1/2): interpolating, sharp, and a polynomial, so exact everywhere.
double CubicKernel(double x) {
  // The two pieces meet at 0 for x = 1, and the kernel is 1 at 0 and 0 at 2, so at scale 1 with
  // aligned pixels each output is exactly its own source pixel.
  x = x < 0 ? -x : x;
  if (x < 1.0) return 1.5 * x * x * x - 2.5 * x * x + 1.0;
  if (x < 2.0) return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
  return 0.0;
}

// Rounds half up without the C library.
uint32_t RoundToUnsigned(double x) { return static_cast<uint32_t>(x + 0.5); }
}  // namespace

// Each switch settles one axis, so a corner answers in both, while Top asked about the across axis
// falls through to the centre's 0.5.
double GravityShare(Gravity gravity, bool across) {
  switch (gravity) {
    case Gravity::Left: case Gravity::TopLeft: case Gravity::BottomLeft: if (across) return 0.0; break;
    case Gravity::Right: case Gravity::TopRight: case Gravity::BottomRight: if (across) return 1.0; break;
    default: break;
  }
  switch (gravity) {
    case Gravity::Top: case Gravity::TopLeft: case Gravity::TopRight: if (!across) return 0.0; break;
    case Gravity::Bottom: case Gravity::BottomLeft: case Gravity::BottomRight: if (!across) return 1.0; break;
    default: break;
  }
  return 0.5;
}

// Works in whole units, with `unit` above 0. With room 320, size 266 and unit 2, 54 is left: the
// centre gives 54 / 4 * 2 = 26, leaving 28 on the far side, and the right gives 54. A thing larger
// than its room goes at 0.
uint32_t GravityOffset(Gravity gravity, bool across, uint32_t room, uint32_t size, uint32_t unit) {
  const uint32_t left = room > size ? room - size : 0;
  const double share = GravityShare(gravity, across);
  if (share == 0.0) return 0;
  if (share == 1.0) return left / unit * unit;
  return left / (2 * unit) * unit;
}

// Needs `size` and `outputs` of at least 1 and a range within the source, or an output could have
// no pixel to fold onto. Halving 4 pixels to 2 gives step 2 and support 4, so output 0, centred on
// 1, reaches from -3 to 5.
ResampleWeights MakeResampleWeights(uint32_t size, double start, double length, uint32_t outputs) {
  ResampleWeights result;
  const double step = length / outputs;            // source pixels per output pixel
  const double stretch = step > 1.0 ? step : 1.0;  // the kernel widens only when reducing
  const double support = 2.0 * stretch;
  for (uint32_t o = 0; o < outputs; ++o) {
    const double centre = start + (o + 0.5) * step;  // in source coordinates, pixel i spans [i, i+1)
    const double low = centre - support, high = centre + support;
    int64_t firstIndex = static_cast<int64_t>(low);
    // The cast cuts towards zero, so a negative bound has to be stepped down: -1.8 becomes -1, yet
    // pixel -2, centred on -1.5, is still within reach.
    if (static_cast<double>(firstIndex) > low) --firstIndex;
    int64_t lastIndex = static_cast<int64_t>(high);
    std::vector<double> raw;
    double sum = 0.0;
    // Taps beyond the edges fold onto the edge pixels (they repeat).
    const int64_t lo = std::max<int64_t>(firstIndex, 0), hi = std::min<int64_t>(lastIndex, int64_t(size) - 1);
    raw.assign(size_t(hi - lo + 1), 0.0);
    for (int64_t i = firstIndex; i <= lastIndex; ++i) {
      const double weight = CubicKernel((i + 0.5 - centre) / stretch);
      // Doubling a picture puts output 0 at centre 0.25 with indices -2 to 2; the weights of -2
      // and -1 are added to that of pixel 0, leaving three taps.
      raw[size_t(std::clamp(i, lo, hi) - lo)] += weight;
      sum += weight;
    }
    result.First.push_back(static_cast<uint32_t>(lo));
    result.Count.push_back(static_cast<uint32_t>(raw.size()));
    // Taken before this output's weights are appended, so it marks where they begin.
    result.Offset.push_back(static_cast<uint32_t>(result.Weights.size()));
    // Dividing by the sum keeps flat areas at their level; a kernel stretched by 2 has taps that
    // add up to about 2.
    for (double weight : raw) result.Weights.push_back(static_cast<float>(weight / sum));
  }
  return result;
}

FramePlan PlanFrame(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t frameWidth, uint32_t frameHeight,
                    FrameFit fit, Gravity gravity) {
  // A width below 2 is refused because a covered width is kept even and at least 2.
  if (sourceWidth == 0 || sourceHeight == 0 || frameWidth < 2 || frameHeight == 0)
    throw Failure(FailureKind::InvalidGraphic, "Empty picture or frame");
  FramePlan plan;
  plan.FrameWidth = frameWidth;
  plan.FrameHeight = frameHeight;
  const double scaleX = double(frameWidth) / sourceWidth, scaleY = double(frameHeight) / sourceHeight;
  plan.SourceWidth = sourceWidth;
  plan.SourceHeight = sourceHeight;
  plan.Covered = {0, 0, frameWidth, frameHeight};
  if (fit == FrameFit::Stretch) return plan;
  if (fit == FrameFit::CropToFill) {
    // The larger scale fills both axes, so the source part shrinks on the other one. A 400 x 200
    // source in a 320 x 200 frame has scales 0.8 and 1: 320 source columns are kept, starting at
    // 0, 40 or 80 for left, centre or right.
    const double scale = std::max(scaleX, scaleY);
    plan.SourceWidth = frameWidth / scale;
    plan.SourceHeight = frameHeight / scale;
    if (gravity == Gravity::Centre) {
      plan.SourceX = (sourceWidth - plan.SourceWidth) / 2.0;
      plan.SourceY = (sourceHeight - plan.SourceHeight) / 2.0;
    } else {
      plan.SourceX = (sourceWidth - plan.SourceWidth) * GravityShare(gravity, true);
      plan.SourceY = (sourceHeight - plan.SourceHeight) * GravityShare(gravity, false);
    }
  } else if (scaleX > scaleY) {  // bars left and right
    // Rounding half the width and doubling it keeps it even: 100 x 75 in 320 x 200 gives 133.33,
    // then 133 * 2 = 266.
    uint32_t width = std::min(frameWidth, RoundToUnsigned(sourceWidth * scaleY / 2.0) * 2);
    width = std::max<uint32_t>(width, 2);
    plan.Covered = {GravityOffset(gravity, true, frameWidth, width, 2), 0, width, frameHeight};
  } else if (scaleY > scaleX) {  // bars above and below
    // A very flat picture still gets one row: 1000 x 1 at scale 0.32 would round to none. Equal
    // scales reach neither branch and keep the whole frame covered.
    const uint32_t height = std::max<uint32_t>(1, std::min(frameHeight, RoundToUnsigned(sourceHeight * scaleX)));
    plan.Covered = {0, GravityOffset(gravity, false, frameHeight, height), frameWidth, height};
  }
  return plan;
}

// The source size must be the one the plan was made from, since the tap indices are bounded by it
// and later read without checks.
FrameResampler::FrameResampler(const FramePlan& plan, uint32_t sourceWidth, uint32_t sourceHeight)
    : Plan_(plan),
      Columns_(MakeResampleWeights(sourceWidth, plan.SourceX, plan.SourceWidth, plan.Covered.Width)),
      Rows_(MakeResampleWeights(sourceHeight, plan.SourceY, plan.SourceHeight, plan.Covered.Height)),
      Frame_(plan.FrameWidth, plan.FrameHeight) {}

void FrameResampler::AddRow(uint32_t y, const float* row) {
  // Rows first: every source row reduced to the covered width as it comes.
  std::vector<float> reduced(size_t{Plan_.Covered.Width} * 3);
  for (uint32_t o = 0; o < Plan_.Covered.Width; ++o) {
    float total[3] = {0, 0, 0};
    const float* weights = &Columns_.Weights[Columns_.Offset[o]];
    for (uint32_t k = 0; k < Columns_.Count[o]; ++k) {
      const float* pixel = row + size_t{Columns_.First[o] + k} * 3;
      for (int c = 0; c < 3; ++c) total[c] += weights[k] * pixel[c];
    }
    std::copy_n(total, 3, &reduced[size_t{o} * 3]);
  }
  // Queued before the loop below, which may need this very row. An output taking rows 3 to 6 is
  // made when y is 6; when enlarging, one source row can complete several outputs, and when
  // reducing, often none.
  Reduced_.emplace_back(y, std::move(reduced));
  // Then every output row whose last source row has come, and the reduced rows no later one needs.
  while (NextOutput_ < Plan_.Covered.Height &&
         Rows_.First[NextOutput_] + Rows_.Count[NextOutput_] <= y + 1) {
    EmitRow(NextOutput_);
    ++NextOutput_;
    // After the last output nothing is needed any more, so the largest index empties the queue and
    // later source rows are dropped too once another output test is passed or simply stay unused.
    const uint32_t needed = NextOutput_ < Plan_.Covered.Height ? Rows_.First[NextOutput_] : UINT32_MAX;
    while (!Reduced_.empty() && Reduced_.front().first < needed) Reduced_.pop_front();
  }
}

void FrameResampler::EmitRow(uint32_t o) {
  const float* weights = &Rows_.Weights[Rows_.Offset[o]];
  const uint32_t first = Rows_.First[o];
  // The reduced rows held start at `first`, which no earlier output row passed.
  const size_t start = static_cast<size_t>(first - Reduced_.front().first);
  // Entry start + k is source row first + k. `start` is above 0 when a crop skips top rows, as
  // those stay queued until the first output has been made.
  for (uint32_t x = 0; x < Plan_.Covered.Width; ++x) {
    float total[3] = {0, 0, 0};
    for (uint32_t k = 0; k < Rows_.Count[o]; ++k) {
      const float* pixel = &Reduced_[start + k].second[size_t{x} * 3];
      for (int c = 0; c < 3; ++c) total[c] += weights[k] * pixel[c];
    }
    // A sharp cubic rings a little past the range of the source; light is never negative.
    float* out = Frame_.At(Plan_.Covered.X + x, Plan_.Covered.Y + o);
    // Only the final sums are clamped; the reduced rows keep their overshoot for the second pass.
    for (int c = 0; c < 3; ++c) out[c] = std::clamp(total[c], 0.0f, 1.0f);
  }
}

// Tests that every covered row was made, so source rows below a crop may be left out. The frame is
// moved out, so this is for one call.
FramedPicture FrameResampler::Take() {
  if (NextOutput_ != Plan_.Covered.Height) throw Failure(FailureKind::InvalidGraphic, "The picture ended early");
  return FramedPicture{std::move(Frame_), Plan_.Covered};
}

FramedPicture ResampleIntoFrame(const LinearPicture& source, uint32_t frameWidth, uint32_t frameHeight, FrameFit fit,
                                Gravity gravity) {
  FrameResampler resampler(PlanFrame(source.Width, source.Height, frameWidth, frameHeight, fit, gravity), source.Width,
                           source.Height);
  for (uint32_t y = 0; y < source.Height; ++y) resampler.AddRow(y, source.At(0, y));
  return resampler.Take();
}

}  // namespace vexlume
