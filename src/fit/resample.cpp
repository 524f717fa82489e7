#include "fit/resample.h"

#include <algorithm>
#include <cmath>

#include "io/failure.h"

namespace vexlume {

namespace {
// Catmull-Rom cubic (B = 0, C = 1/2): interpolating, sharp, and a polynomial, so exact everywhere.
double CubicKernel(double x) {
  x = x < 0 ? -x : x;
  if (x < 1.0) return 1.5 * x * x * x - 2.5 * x * x + 1.0;
  if (x < 2.0) return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
  return 0.0;
}

// Rounds half up without the C library.
uint32_t RoundToUnsigned(double x) { return static_cast<uint32_t>(x + 0.5); }
}  // namespace

ResampleWeights MakeResampleWeights(uint32_t size, double start, double length, uint32_t outputs) {
  ResampleWeights result;
  const double step = length / outputs;            // source pixels per output pixel
  const double stretch = step > 1.0 ? step : 1.0;  // the kernel widens only when reducing
  const double support = 2.0 * stretch;
  for (uint32_t o = 0; o < outputs; ++o) {
    const double centre = start + (o + 0.5) * step;  // in source coordinates, pixel i spans [i, i+1)
    const double low = centre - support, high = centre + support;
    int64_t firstIndex = static_cast<int64_t>(low);
    if (static_cast<double>(firstIndex) > low) --firstIndex;
    int64_t lastIndex = static_cast<int64_t>(high);
    std::vector<double> raw;
    double sum = 0.0;
    // Taps beyond the edges fold onto the edge pixels (they repeat).
    const int64_t lo = std::max<int64_t>(firstIndex, 0), hi = std::min<int64_t>(lastIndex, int64_t(size) - 1);
    raw.assign(size_t(hi - lo + 1), 0.0);
    for (int64_t i = firstIndex; i <= lastIndex; ++i) {
      const double weight = CubicKernel((i + 0.5 - centre) / stretch);
      raw[size_t(std::clamp(i, lo, hi) - lo)] += weight;
      sum += weight;
    }
    result.first.push_back(static_cast<uint32_t>(lo));
    result.count.push_back(static_cast<uint32_t>(raw.size()));
    result.offset.push_back(static_cast<uint32_t>(result.weights.size()));
    for (double weight : raw) result.weights.push_back(static_cast<float>(weight / sum));
  }
  return result;
}

FramedPicture ResampleIntoFrame(const LinearPicture& source, uint32_t frameWidth, uint32_t frameHeight, FrameFit fit) {
  if (source.width == 0 || source.height == 0 || frameWidth < 2 || frameHeight == 0)
    throw Failure(FailureKind::InvalidGraphic, "Empty picture or frame");
  FramedPicture result;
  result.frame = LinearPicture(frameWidth, frameHeight);
  const double scaleX = double(frameWidth) / source.width, scaleY = double(frameHeight) / source.height;
  double sourceX = 0, sourceY = 0, sourceWidth = source.width, sourceHeight = source.height;
  Rect covered{0, 0, frameWidth, frameHeight};
  if (fit == FrameFit::CropToFill) {
    const double scale = std::max(scaleX, scaleY);
    sourceWidth = frameWidth / scale;
    sourceHeight = frameHeight / scale;
    sourceX = (source.width - sourceWidth) / 2.0;
    sourceY = (source.height - sourceHeight) / 2.0;
  } else if (scaleX > scaleY) {  // bars left and right
    uint32_t width = std::min(frameWidth, RoundToUnsigned(source.width * scaleY / 2.0) * 2);
    width = std::max<uint32_t>(width, 2);
    covered = {(frameWidth - width) / 4 * 2, 0, width, frameHeight};
  } else if (scaleY > scaleX) {  // bars above and below
    const uint32_t height = std::max<uint32_t>(1, std::min(frameHeight, RoundToUnsigned(source.height * scaleX)));
    covered = {0, (frameHeight - height) / 2, frameWidth, height};
  }

  const ResampleWeights columns = MakeResampleWeights(source.width, sourceX, sourceWidth, covered.width);
  const ResampleWeights rows = MakeResampleWeights(source.height, sourceY, sourceHeight, covered.height);
  // Rows first: every source row reduced to the covered width.
  LinearPicture across(covered.width, source.height);
  for (uint32_t y = 0; y < source.height; ++y)
    for (uint32_t o = 0; o < covered.width; ++o) {
      float total[3] = {0, 0, 0};
      const float* weights = &columns.weights[columns.offset[o]];
      for (uint32_t k = 0; k < columns.count[o]; ++k) {
        const float* pixel = source.At(columns.first[o] + k, y);
        for (int c = 0; c < 3; ++c) total[c] += weights[k] * pixel[c];
      }
      std::copy_n(total, 3, across.At(o, y));
    }
  for (uint32_t o = 0; o < covered.height; ++o) {
    const float* weights = &rows.weights[rows.offset[o]];
    for (uint32_t x = 0; x < covered.width; ++x) {
      float total[3] = {0, 0, 0};
      for (uint32_t k = 0; k < rows.count[o]; ++k) {
        const float* pixel = across.At(x, rows.first[o] + k);
        for (int c = 0; c < 3; ++c) total[c] += weights[k] * pixel[c];
      }
      // A sharp cubic rings a little past the range of the source; light is never negative.
      float* out = result.frame.At(covered.x + x, covered.y + o);
      for (int c = 0; c < 3; ++c) out[c] = std::clamp(total[c], 0.0f, 1.0f);
    }
  }
  result.covered = covered;
  return result;
}

}  // namespace vexlume
