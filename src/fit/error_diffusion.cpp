#include "fit/error_diffusion.h"

#include <array>

namespace vexlume {

void DitherFloydSteinberg(DisplayLayout& layout, const FitDomain& domain, const FitTarget& target) {
  const int width = static_cast<int>(domain.width);
  // Errors for this line and the next, with a pixel of margin on both sides.
  std::vector<float> current(size_t(width + 2) * 3, 0.0f), next(size_t(width + 2) * 3, 0.0f);
  for (uint32_t y = 0; y < domain.height; ++y) {
    const uint32_t line = domain.top + y;
    std::array<LinearRgb, 4> linear;
    std::array<LabColor, 4> lab;
    for (int r = 0; r < 4; ++r) {
      linear[r] = ColorValueToLinear(target.palette[layout.registers[line][r]]);
      lab[r] = LinearToLab(linear[r]);
    }
    std::fill(next.begin(), next.end(), 0.0f);
    const bool forward = y % 2 == 0;
    const int step = forward ? 1 : -1;
    for (int i = 0; i < width; ++i) {
      const int x = forward ? i : width - 1 - i;
      const float* wanted = domain.At(x, y);
      float* error = &current[size_t(x + 1) * 3];
      const auto clamped = [](float value) { return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value; };
      const LinearRgb goal{clamped(wanted[0] + error[0]), clamped(wanted[1] + error[1]), clamped(wanted[2] + error[2])};
      const LabColor goalLab = LinearToLab(goal);
      int best = 0;
      float bestDistance = 0;
      for (int r = 0; r < 4; ++r) {
        const float dl = lab[r].lightness - goalLab.lightness, da = lab[r].a - goalLab.a, db = lab[r].b - goalLab.b;
        const float distance = dl * dl + da * da + db * db;
        if (r == 0 || distance < bestDistance) bestDistance = distance, best = r;
      }
      layout.values[size_t{line} * layout.pixelsPerLine + domain.left + x] = static_cast<uint8_t>(best);
      const float left[3] = {goal.red - linear[best].red, goal.green - linear[best].green, goal.blue - linear[best].blue};
      for (int c = 0; c < 3; ++c) {
        current[size_t(x + 1 + step) * 3 + c] += left[c] * (7.0f / 16.0f);
        next[size_t(x + 1 - step) * 3 + c] += left[c] * (3.0f / 16.0f);
        next[size_t(x + 1) * 3 + c] += left[c] * (5.0f / 16.0f);
        next[size_t(x + 1 + step) * 3 + c] += left[c] * (1.0f / 16.0f);
      }
    }
    std::swap(current, next);
  }
}

}  // namespace vexlume
