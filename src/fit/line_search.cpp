#include "fit/line_search.h"

#include <algorithm>
#include <numeric>

#include "fit/value_rules.h"

namespace vexlume {

namespace {

// Changes smaller than this (in the model's units, about squared CIEDE2000 summed over pixels) are
// not worth taking: they come and go with rounding.
constexpr float kLeastGain = 1e-4f;

struct Best {
  float Cost = 0.0f;
  LineSlots Slots{};
  bool Found = false;
};

// The pool colours worth a full evaluation for register k of `base`: every colour of the pool scored
// as if each pixel took its best value on its own (no coupling along the line, so it is cheap), the
// `keep` best returned. With options <= k the colour is an addition to the registers before it.
std::vector<uint16_t> Screen(const ErrorModel& model, const LineScratch& scratch, const LineSlots& base, uint32_t k,
                             uint32_t options, uint32_t keep) {
  const size_t poolSize = model.PoolSize();
  const uint32_t width = model.Width();
  std::vector<float> score(poolSize, 0.0f);
  for (uint32_t x = 0; x < width; ++x) {
    const float* costs = &scratch.ColorCost[size_t{x} * poolSize];
    float rest = 3.4e38f;
    bool applies = false;
    for (uint32_t value = 0; value < std::max(options, k + 1); ++value) {
      const uint32_t slot = value < 3 ? value : scratch.OptionSlot[x];
      if (slot == k) {
        applies = true;
        continue;
      }
      if (value < options) rest = std::min(rest, costs[base[slot]]);
    }
    if (!applies) {
      for (size_t c = 0; c < poolSize; ++c) score[c] += rest;
      continue;
    }
    for (size_t c = 0; c < poolSize; ++c) score[c] += std::min(rest, costs[c]);
  }
  std::vector<uint16_t> order(poolSize);
  std::iota(order.begin(), order.end(), uint16_t{0});
  std::stable_sort(order.begin(), order.end(), [&](uint16_t p, uint16_t q) { return score[p] < score[q]; });
  order.resize(std::min<size_t>(keep, poolSize));
  return order;
}

}  // namespace

bool RefitLine(ErrorModel& model, uint32_t y, LineScratch& scratch, const LineSearchSettings& settings, Random& random) {
  const bool hadLine = model.Assigned(y);
  const LineSlots current = model.Slots(y);
  std::vector<uint8_t> currentValues(model.Values(y), model.Values(y) + model.Width());
  const uint32_t registers = model.FiveRegisters() ? 5 : 4;
  // Where a line has cells, its registers 3 and 4 differ: the converter finds a pixel's register by
  // its colour, the lower first, and could never give register 4 the colour of register 3.
  const bool distinctLastTwo = registers == 5 && model.DomainTop() + y < kCellMapLines;
  model.RemoveLine(y);
  model.PrepareLine(y, scratch);

  Best best;
  auto consider = [&](const LineSlots& slots, float cost) {
    if (!best.Found || cost < best.Cost - kLeastGain) {
      best = {cost, slots, true};
      scratch.BestValues = scratch.Values;
    }
  };
  const bool byRule = settings.Dithering != Dithering::ErrorDiffusion;
  auto evaluateWith = [&](const LineSlots& slots, uint32_t options) {
    // A full set of registers gets the line's best values; a set still being built only the greedy
    // ones (it only has to rank the next register's colours).
    if (!byRule) return options == kValueCount ? model.EvaluateBest(y, scratch, slots) : model.EvaluateGreedy(y, scratch, slots, options);
    ChooseValuesByRule(model, y, scratch, slots, options, settings.Dithering, model.DomainLeft(), model.DomainTop());
    return model.EvaluateFixed(y, scratch, slots, scratch.Values.data());
  };
  // A set of registers as the line may hold it: register 4 repeats register 3 with four registers,
  // and differs from it where the line has cells (the best other screened colour takes its place).
  auto holdable = [&](LineSlots slots) {
    if (registers == 4) slots[4] = slots[3];
    if (distinctLastTwo && slots[4] == slots[3])
      for (uint16_t color : Screen(model, scratch, slots, 4, 4, 2))
        if (color != slots[3]) {
          slots[4] = color;
          break;
        }
    return slots;
  };
  auto evaluate = [&](LineSlots slots) {
    slots = holdable(slots);
    consider(slots, evaluateWith(slots, 4));
  };
  if (hadLine) {
    scratch.Values = currentValues;
    // Under a rule the values must follow it, even when the marks have changed under them.
    if (!byRule) consider(current, model.EvaluateFixed(y, scratch, current, currentValues.data()));
    evaluate(current);
  }
  for (int64_t neighbour : {int64_t(y) - 1, int64_t(y) + 1})
    if (neighbour >= 0 && neighbour < int64_t(model.Height()) && model.Assigned(uint32_t(neighbour)))
      evaluate(model.Slots(uint32_t(neighbour)));

  if (!hadLine) {
    // Built one register at a time, each the best addition to those before it.
    LineSlots built{};
    const uint32_t firstFree = settings.FixedFirst >= 0 ? 1 : 0;
    if (firstFree) built.fill(uint16_t(settings.FixedFirst));
    for (uint32_t k = firstFree; k < 4; ++k) {
      const std::vector<uint16_t> candidates = Screen(model, scratch, built, k, k, settings.Candidates);
      float bestCost = 0.0f;
      uint16_t bestColor = candidates[0];
      for (size_t i = 0; i < candidates.size(); ++i) {
        for (uint32_t j = k; j < 5; ++j) built[j] = candidates[i];
        const float cost = evaluateWith(built, k + 1);
        if (i == 0 || cost < bestCost) bestCost = cost, bestColor = candidates[i];
      }
      for (uint32_t j = k; j < 5; ++j) built[j] = bestColor;
    }
    evaluate(built);
  }

  // Register by register, the best replacement among the candidates, while it helps.
  auto descend = [&]() {
    for (uint32_t pass = 0; pass < settings.Passes; ++pass) {
      bool improved = false;
      for (uint32_t k = settings.FixedFirst >= 0 ? 1 : 0; k < registers; ++k) {
        const LineSlots start = best.Slots;
        const float before = best.Cost;
        // The screened colours with greedy values first (cheap, and valid layouts in their own
        // right); the most promising of them then with the line's best values.
        std::vector<std::pair<float, uint16_t>> ranked;
        for (uint16_t color : Screen(model, scratch, start, k, 4, settings.Candidates)) {
          if (color == start[k]) continue;
          if (distinctLastTwo && k >= 3 && color == start[7 - k]) continue;
          LineSlots trial = start;
          trial[k] = color;
          if (registers == 4) trial[4] = trial[3];
          if (byRule) {
            evaluate(trial);
            continue;
          }
          const float cost = model.EvaluateGreedy(y, scratch, trial, kValueCount);
          consider(trial, cost);
          ranked.emplace_back(cost, color);
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& p, const auto& q) { return p.first < q.first; });
        for (size_t i = 0; i < ranked.size() && i < settings.ExactCandidates; ++i) {
          LineSlots trial = start;
          trial[k] = ranked[i].second;
          evaluate(trial);
        }
        if (best.Cost < before) improved = true;
      }
      if (!improved) break;
    }
  };
  descend();
  for (uint32_t restart = 0; restart < settings.Restarts; ++restart) {
    const Best kept = best;
    const std::vector<uint8_t> keptValues = scratch.BestValues;
    const uint32_t k = settings.FixedFirst >= 0 ? 1 + random.Below(registers - 1) : random.Below(registers);
    const std::vector<uint16_t> colors = Screen(model, scratch, best.Slots, k, 4, 4 * settings.Candidates);
    LineSlots shaken = best.Slots;
    shaken[k] = colors[random.Below(uint32_t(colors.size()))];
    shaken = holdable(shaken);
    best.Found = false;
    consider(shaken, evaluateWith(shaken, 4));
    descend();
    const float allowed = settings.Tolerance * float(model.Width());
    if (!(best.Cost < kept.Cost - kLeastGain + allowed)) best = kept, scratch.BestValues = keptValues;
  }
  model.CommitLine(y, best.Slots, scratch.BestValues.data());
  return !hadLine || best.Slots != current || !std::equal(currentValues.begin(), currentValues.end(), scratch.BestValues.begin());
}

}  // namespace vexlume
