/*
 * Picks, for each pixel of one line, which of the values on offer it shows, judged by the error
 * model's metric for that pixel. The nearest single colour sets the cost to beat; ordered
 * dithering then tries mixes of two colours and lets a fixed pattern choose between them. No error
 * passes from pixel to pixel.
 */
#include "fit/value_rules.h"

#include <algorithm>

namespace vexlume {

namespace {

// Bayer's 4x4 threshold order.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
// How much a mix of two colours is charged for their distance, as a share of its variance: the
// blur hides most, not all, of a pattern.
constexpr float kMixNoise = 0.25f;

}  // namespace

// Values 0 to 2 use the line's slots; a value of 3 goes through scratch.OptionSlot[x], which must
// be filled beforehand. `options` may not exceed kValueCount.
void ChooseValuesByRule(const ErrorModel& model, uint32_t y, LineScratch& scratch, const LineSlots& slots,
                        uint32_t options, Dithering rule, uint32_t domainLeft, uint32_t domainTop) {
  const PoolColors& pool = model.Pool();
  for (uint32_t x = 0; x < model.Width(); ++x) {
    const LinearRgb t = model.Target(x, y);
    const SymmetricMatrix& a = model.Metric(x, y);
    LinearRgb colors[kValueCount];
    for (uint32_t value = 0; value < options; ++value)
      colors[value] = pool.Linear[slots[value < 3 ? value : scratch.OptionSlot[x]]];
    uint32_t best = 0;
    float bestCost = 0.0f;
    for (uint32_t value = 0; value < options; ++value) {
      const float cost = QuadraticForm(a, colors[value].Red - t.Red, colors[value].Green - t.Green, colors[value].Blue - t.Blue);
      if (value == 0 || cost < bestCost) bestCost = cost, best = value;
    }
    if (rule == Dithering::Ordered) {
      // Thresholds run from 0.03125 to 0.96875, so a share of 0 never shows i and a share of 1
      // does everywhere; 0.25 shows i in 4 of 16 cells.
      const float threshold = (kBayer[(domainTop + y) % 4][(domainLeft + x) % 4] + 0.5f) / 16.0f;
      for (uint32_t i = 0; i < options; ++i)
        for (uint32_t j = i + 1; j < options; ++j) {
          const float di[3] = {colors[i].Red - colors[j].Red, colors[i].Green - colors[j].Green, colors[i].Blue - colors[j].Blue};
          const float span = QuadraticForm(a, di[0], di[1], di[2]);
          // Equal colours have no line between them, and the share below divides by span.
          if (!(span > 0.0f)) continue;
          const float dt[3] = {t.Red - colors[j].Red, t.Green - colors[j].Green, t.Blue - colors[j].Blue};
          const float cross = a[0] * dt[0] * di[0] + a[3] * dt[1] * di[1] + a[5] * dt[2] * di[2] +
                              a[1] * (dt[0] * di[1] + dt[1] * di[0]) + a[2] * (dt[0] * di[2] + dt[2] * di[0]) +
                              a[4] * (dt[1] * di[2] + dt[2] * di[1]);
          // The target projected onto the line from j (0) to i (1), under the metric.
          const float share = std::clamp(cross / span, 0.0f, 1.0f);
          const float miss[3] = {share * di[0] - dt[0], share * di[1] - dt[1], share * di[2] - dt[2]};
          // A target midway costs span / 4 with either colour alone, but only span / 16 as a mix.
          const float cost = QuadraticForm(a, miss[0], miss[1], miss[2]) + kMixNoise * share * (1.0f - share) * span;
          if (cost < bestCost) bestCost = cost, best = threshold < share ? i : j;
        }
    }
    scratch.Values[x] = uint8_t(best);
  }
}

}  // namespace vexlume
