#include "fit/error_diffusion.h"

#include <array>

namespace vexlume {

namespace {

struct Weight {
  int Across, Down, Parts;
};

// The kernels in whole parts of their divisor.
std::vector<Weight> KernelParts(DiffusionKernel kernel, int& divisor) {
  switch (kernel) {
    case DiffusionKernel::FloydSteinberg:
      divisor = 16;
      return {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
    case DiffusionKernel::Atkinson:
      divisor = 8;
      return {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}};
    case DiffusionKernel::JarvisJudiceNinke:
      divisor = 48;
      return {{1, 0, 7},  {2, 0, 5},  {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5},
              {2, 1, 3},  {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5},  {1, 2, 3}, {2, 2, 1}};
    case DiffusionKernel::Stucki:
      divisor = 42;
      return {{1, 0, 8},  {2, 0, 4},  {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4},
              {2, 1, 2},  {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4},  {1, 2, 2}, {2, 2, 1}};
    case DiffusionKernel::Sierra:
      divisor = 32;
      return {{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5},
              {1, 1, 4}, {2, 1, 2}, {-1, 2, 2}, {0, 2, 3},  {1, 2, 2}};
    case DiffusionKernel::Sierra2:
      divisor = 16;
      return {{1, 0, 4}, {2, 0, 3}, {-2, 1, 1}, {-1, 1, 2}, {0, 1, 3}, {1, 1, 2}, {2, 1, 1}};
    case DiffusionKernel::SierraLite:
      divisor = 4;
      return {{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}};
  }
  divisor = 1;
  return {};
}

// Kernels reach at most this far ahead or behind, and this many lines down.
constexpr int kMargin = 2;
constexpr int kRows = 3;

float Clamped(float value) { return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value; }

float DistanceSquared(const LabColor& p, const LabColor& q) {
  const float dl = p.Lightness - q.Lightness, da = p.A - q.A, db = p.B - q.B;
  return dl * dl + da * da + db * db;
}

// The serpentine pass itself, sharing out each pixel's error by `taps`. startLine(y) comes before
// each domain line; choose(x, y, goalLab) records the choice for pixel (x, y) of the domain, given
// its goal (target plus received error, clamped) in CIELAB, and returns the colour it shows.
template <class StartLine, class Choose>
void Diffuse(const FitDomain& domain, const std::vector<KernelTap>& taps, StartLine&& startLine, Choose&& choose) {
  const int width = static_cast<int>(domain.Width);
  const size_t rowSize = size_t(width + 2 * kMargin) * 3;
  // The errors received by this line and the next two, with a margin on both sides.
  std::array<std::vector<float>, kRows> rows;
  for (auto& row : rows) row.assign(rowSize, 0.0f);
  for (uint32_t y = 0; y < domain.Height; ++y) {
    startLine(y);
    const bool forward = y % 2 == 0;
    const int step = forward ? 1 : -1;
    std::vector<float>& current = rows[y % kRows];
    for (int i = 0; i < width; ++i) {
      const int x = forward ? i : width - 1 - i;
      const float* wanted = domain.At(uint32_t(x), y);
      const float* error = &current[size_t(x + kMargin) * 3];
      const LinearRgb goal{Clamped(wanted[0] + error[0]), Clamped(wanted[1] + error[1]), Clamped(wanted[2] + error[2])};
      const LinearRgb took = choose(uint32_t(x), y, LinearToLab(goal));
      const float left[3] = {goal.Red - took.Red, goal.Green - took.Green, goal.Blue - took.Blue};
      for (const KernelTap& tap : taps) {
        std::vector<float>& row = rows[(y + uint32_t(tap.Down)) % kRows];
        float* into = &row[size_t(x + kMargin + step * tap.Across) * 3];
        for (int c = 0; c < 3; ++c) into[c] += left[c] * tap.Weight;
      }
    }
    // This line's row comes back as the one two lines further down.
    std::fill(current.begin(), current.end(), 0.0f);
  }
}

}  // namespace

std::vector<KernelTap> KernelTaps(DiffusionKernel kernel, float strength) {
  int divisor = 1;
  std::vector<KernelTap> taps;
  for (const Weight& w : KernelParts(kernel, divisor)) {
    // At full strength each weight is the exact quotient, as written in the kernel.
    const float weight = strength == 1.0f ? float(w.Parts) / float(divisor) : float(w.Parts) / float(divisor) * strength;
    taps.push_back({w.Across, w.Down, weight});
  }
  return taps;
}

void DiffuseError(DisplayLayout& layout, const FitDomain& domain, const FitTarget& target, const DiffusionChoice& choice,
                  RegisterMode mode) {
  const bool five = mode == RegisterMode::Five;
  std::array<LinearRgb, 5> linear;
  std::array<LabColor, 5> lab;
  uint32_t line = 0;
  const auto startLine = [&](uint32_t y) {
    line = domain.Top + y;
    for (int r = 0; r < (five ? 5 : 4); ++r) {
      linear[r] = ColorValueToLinear(target.Palette[layout.Registers[line][r]]);
      lab[r] = LinearToLab(linear[r]);
    }
  };
  const auto choose = [&](uint32_t x, uint32_t, const LabColor& goalLab) {
    const uint32_t displayX = domain.Left + x;
    uint8_t& value = layout.Values[size_t{line} * layout.PixelsPerLine + displayX];
    // The registers the four values show here.
    std::array<int, 4> shown = {0, 1, 2, 3};
    if (five) {
      value = 3;
      shown[3] = int(ShownRegister(layout, displayX, line));
    }
    int best = 0;
    float bestDistance = 0;
    for (int v = 0; v < 4; ++v) {
      const float distance = DistanceSquared(lab[shown[v]], goalLab);
      if (v == 0 || distance < bestDistance) bestDistance = distance, best = v;
    }
    value = static_cast<uint8_t>(best);
    return linear[shown[best]];
  };
  Diffuse(domain, KernelTaps(choice.Kernel, choice.Strength), startLine, choose);
}

void DitherFloydSteinberg(DisplayLayout& layout, const FitDomain& domain, const FitTarget& target) {
  DiffuseError(layout, domain, target, DiffusionChoice{}, RegisterMode::Four);
}

LinearPicture DitherAnyPoolColor(const LinearPicture& frame, const FitDomain& domain, const PoolColors& pool) {
  LinearPicture shown(frame.Width, frame.Height);
  if (pool.Linear.empty()) return shown;
  const auto choose = [&](uint32_t x, uint32_t y, const LabColor& goalLab) {
    size_t best = 0;
    float bestDistance = 0;
    for (size_t i = 0; i < pool.Lab.size(); ++i) {
      const float distance = DistanceSquared(pool.Lab[i], goalLab);
      if (i == 0 || distance < bestDistance) bestDistance = distance, best = i;
    }
    const LinearRgb& color = pool.Linear[best];
    for (uint32_t half = 0; half < 2; ++half) {
      float* out = shown.At(2 * (domain.Left + x) + half, domain.Top + y);
      out[0] = color.Red, out[1] = color.Green, out[2] = color.Blue;
    }
    return color;
  };
  Diffuse(domain, KernelTaps(DiffusionKernel::FloydSteinberg), [](uint32_t) {}, choose);
  return shown;
}

}  // namespace vexlume
