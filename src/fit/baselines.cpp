#include "fit/baselines.h"

#include <algorithm>
#include <numeric>

#include "fit/error_diffusion.h"
#include "fit/fit_target.h"

namespace vexlume {

namespace {

float DistanceSquared(const LabColor& p, const LabColor& q) {
  const float dl = p.Lightness - q.Lightness, da = p.A - q.A, db = p.B - q.B;
  return dl * dl + da * da + db * db;
}

uint8_t SnapToPool(const LabColor& color, const PoolColors& pool) {
  size_t best = 0;
  for (size_t i = 1; i < pool.Lab.size(); ++i)
    if (DistanceSquared(pool.Lab[i], color) < DistanceSquared(pool.Lab[best], color)) best = i;
  return pool.Indices[best];
}

std::vector<LabColor> DomainLab(const FitDomain& domain) {
  std::vector<LabColor> lab(size_t{domain.Width} * domain.Height);
  for (size_t i = 0; i < lab.size(); ++i)
    lab[i] = LinearToLab({domain.Target[i * 3], domain.Target[i * 3 + 1], domain.Target[i * 3 + 2]});
  return lab;
}

DisplayLayout Finish(DisplayLayout layout, const FitDomain& domain, const FitTarget& target) {
  DitherFloydSteinberg(layout, domain, target);
  // Their band pixels show register 0 of their line: the measure looks at the covered part alone.
  FillUncovered(layout, domain, BorderEntry(target, 0x000000));
  return layout;
}

}  // namespace

std::array<LabColor, 4> KMeansFour(const std::vector<WeightedLab>& points) {
  std::array<LabColor, 4> centres{};
  if (points.empty()) return centres;
  std::vector<uint32_t> order(points.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t p, uint32_t q) {
    return points[p].Color.Lightness < points[q].Color.Lightness;
  });
  double totalWeight = 0;
  for (const WeightedLab& point : points) totalWeight += point.Weight;
  std::array<double, 4> sums[4]{};
  std::array<double, 4> weights{};
  double running = 0;
  for (uint32_t index : order) {
    const WeightedLab& point = points[index];
    const int quarter = std::min(3, static_cast<int>(running / totalWeight * 4.0));
    running += point.Weight;
    sums[quarter][0] += point.Weight * point.Color.Lightness;
    sums[quarter][1] += point.Weight * point.Color.A;
    sums[quarter][2] += point.Weight * point.Color.B;
    weights[quarter] += point.Weight;
  }
  for (int k = 0; k < 4; ++k) {
    const size_t fallback = order[std::min(points.size() - 1, points.size() * (2 * k + 1) / 8)];
    centres[k] = weights[k] > 0 ? LabColor{float(sums[k][0] / weights[k]), float(sums[k][1] / weights[k]),
                                           float(sums[k][2] / weights[k])}
                                : points[fallback].Color;
  }
  std::vector<uint8_t> assignment(points.size(), 255);
  for (int iteration = 0; iteration < kKMeansIterations; ++iteration) {
    bool changed = false;
    for (size_t p = 0; p < points.size(); ++p) {
      uint8_t best = 0;
      for (uint8_t k = 1; k < 4; ++k)
        if (DistanceSquared(points[p].Color, centres[k]) < DistanceSquared(points[p].Color, centres[best])) best = k;
      if (best != assignment[p]) changed = true, assignment[p] = best;
    }
    if (!changed) break;
    for (int k = 0; k < 4; ++k) sums[k] = {}, weights[k] = 0;
    for (size_t p = 0; p < points.size(); ++p) {
      const int k = assignment[p];
      sums[k][0] += points[p].Weight * points[p].Color.Lightness;
      sums[k][1] += points[p].Weight * points[p].Color.A;
      sums[k][2] += points[p].Weight * points[p].Color.B;
      weights[k] += points[p].Weight;
    }
    for (int k = 0; k < 4; ++k)
      if (weights[k] > 0)
        centres[k] = {float(sums[k][0] / weights[k]), float(sums[k][1] / weights[k]), float(sums[k][2] / weights[k])};
  }
  return centres;
}

DisplayLayout FitBaselineWholePicture(const LinearPicture& frame, const Rect& covered, const FitTarget& target) {
  const FitDomain domain = MakeFitDomain(frame, covered);
  const PoolColors pool = MakePoolColors(target);
  DisplayLayout layout = EmptyLayout(domain.PixelsPerLine, domain.Lines, target);
  std::vector<WeightedLab> points;
  for (const LabColor& color : DomainLab(domain)) points.push_back({color, 1.0f});
  const std::array<LabColor, 4> centres = KMeansFour(points);
  std::array<uint8_t, kRegisterCount> registers{};
  for (int k = 0; k < 4; ++k) registers[k] = SnapToPool(centres[k], pool);
  registers[4] = registers[3];
  for (uint32_t y = 0; y < domain.Height; ++y) layout.Registers[domain.Top + y] = registers;
  return Finish(std::move(layout), domain, target);
}

DisplayLayout FitBaselinePerLine(const LinearPicture& frame, const Rect& covered, const FitTarget& target) {
  const FitDomain domain = MakeFitDomain(frame, covered);
  const PoolColors pool = MakePoolColors(target);
  DisplayLayout layout = EmptyLayout(domain.PixelsPerLine, domain.Lines, target);
  const std::vector<LabColor> lab = DomainLab(domain);
  for (uint32_t y = 0; y < domain.Height; ++y) {
    std::vector<WeightedLab> points;
    for (int dy = -1; dy <= 1; ++dy) {
      const int line = int(y) + dy;
      if (line < 0 || line >= int(domain.Height)) continue;
      for (uint32_t x = 0; x < domain.Width; ++x)
        points.push_back({lab[size_t(line) * domain.Width + x], dy == 0 ? 1.0f : 0.5f});
    }
    const std::array<LabColor, 4> centres = KMeansFour(points);
    std::array<uint8_t, kRegisterCount> registers{};
    for (int k = 0; k < 4; ++k) registers[k] = SnapToPool(centres[k], pool);
    registers[4] = registers[3];
    layout.Registers[domain.Top + y] = registers;
  }
  return Finish(std::move(layout), domain, target);
}

LinearPicture FitBaselineNoRegisters(const LinearPicture& frame, const Rect& covered, const FitTarget& target) {
  return DitherAnyPoolColor(frame, MakeFitDomain(frame, covered), MakePoolColors(target));
}

}  // namespace vexlume
