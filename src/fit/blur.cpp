#include "fit/blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/parallel.h"

#include "io/failure.h"

namespace vexlume {

void GaussianBlur(LinearPicture& picture, double sigma, WorkerPool* workers) {
  if (picture.Width == 0 || picture.Height == 0 || sigma <= 0.0) return;
  const int radius = static_cast<int>(std::ceil(4.0 * sigma));
  std::vector<double> weights(2 * radius + 1);
  double sum = 0.0;
  for (int k = -radius; k <= radius; ++k) sum += weights[k + radius] = std::exp(-0.5 * k * k / (sigma * sigma));
  for (double& weight : weights) weight /= sum;

  const int width = static_cast<int>(picture.Width), height = static_cast<int>(picture.Height);
  // Every row, then every column, on its own: any thread may take any of them.
  std::vector<std::vector<float>> lines(workers ? workers->Threads() : 1);
  // Rows.
  RunEach(workers, size_t(height), [&](size_t rowIndex, unsigned worker) {
    const int y = int(rowIndex);
    std::vector<float>& line = lines[worker];
    line.resize(size_t(width) * 3);
    float* row = picture.At(0, y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        double total = 0.0;
        for (int k = -radius; k <= radius; ++k) total += weights[k + radius] * row[std::clamp(x + k, 0, width - 1) * 3 + c];
        line[size_t(x) * 3 + c] = static_cast<float>(total);
      }
    std::copy(line.begin(), line.end(), row);
  });
  // Columns.
  RunEach(workers, size_t(width), [&](size_t column, unsigned worker) {
    const int x = int(column);
    std::vector<float>& line = lines[worker];
    line.resize(size_t(height) * 3);
    for (int y = 0; y < height; ++y)
      for (int c = 0; c < 3; ++c) {
        double total = 0.0;
        for (int k = -radius; k <= radius; ++k)
          total += weights[k + radius] * picture.At(x, std::clamp(y + k, 0, height - 1))[c];
        line[size_t(y) * 3 + c] = static_cast<float>(total);
      }
    for (int y = 0; y < height; ++y)
      for (int c = 0; c < 3; ++c) picture.At(x, y)[c] = line[size_t(y) * 3 + c];
  });
}

}  // namespace vexlume
