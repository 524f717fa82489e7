/*
 * Improves a layout by small moves against the error model: one pixel, two touching pixels in
 * neighbouring lines, or a cell's mark together with its pixels. Costs are changes in the model's
 * error, so below zero is better, while the Improve functions return the gain as a positive
 * number. Every colour change tried or taken is applied to the model, so that the next cost is
 * measured against the current picture, and a rejected one is applied again with its sign turned.
 * ChooseInitialMarks stands apart: it groups the target's colours and sets marks without asking
 * for any cost.
 */
#include "fit/local_moves.h"

#include <algorithm>
#include <vector>

#include "fit/value_rules.h"

namespace vexlume {

namespace {

// One step that can be taken back: D is the change of colour that was applied, OldValue the value
// the pixel held before it.
struct PixelChange {
  uint32_t X, Y;
  float D[3];
  uint8_t OldValue;
};

// The best value for pixel (x, y) given everything else; applies it and returns the gain.
float ImprovePixel(ErrorModel& model, uint32_t x, uint32_t y, std::vector<PixelChange>* record) {
  const uint8_t value = model.Values(y)[x];
  const LinearRgb shown = model.Shown(x, y);
  // Leaving the pixel alone costs 0, so a candidate must be strictly below that to win, and a tie
  // keeps the earlier choice.
  float bestCost = 0.0f;
  uint8_t bestValue = value;
  float bestD[3] = {0, 0, 0};
  // The model stands still while the candidates are tried: the pixel's gradient is taken once.
  float gradient[3];
  bool haveGradient = false;
  for (uint8_t candidate = 0; candidate < kValueCount; ++candidate) {
    if (candidate == value) continue;
    const LinearRgb& color = model.Pool().Linear[model.SlotForValue(x, y, candidate)];
    const float d[3] = {color.Red - shown.Red, color.Green - shown.Green, color.Blue - shown.Blue};
    // Another value that shows the same colour cannot change the error.
    if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) continue;
    if (!haveGradient) model.PixelGradient(x, y, gradient), haveGradient = true;
    const float cost = model.ChangeCostFrom(x, y, gradient, d);
    if (cost < bestCost) bestCost = cost, bestValue = candidate, std::copy_n(d, 3, bestD);
  }
  if (bestValue == value) return 0.0f;
  // Recorded before the change is applied, with the old value, so that TryToggleCell can undo it.
  if (record) record->push_back({x, y, {bestD[0], bestD[1], bestD[2]}, value});
  model.ApplyPixelChange(x, y, bestD, bestValue);
  return -bestCost;
}

}  // namespace

namespace {

// Pixel (x, y) and pixel (x2, y + 1) at their best values together.
float ImprovePair(ErrorModel& model, uint32_t x, uint32_t y, uint32_t x2) {
  const LinearRgb shownA = model.Shown(x, y), shownB = model.Shown(x2, y + 1);
  const uint8_t valueA = model.Values(y)[x], valueB = model.Values(y + 1)[x2];
  float bestCost = 0.0f;
  uint8_t bestA = valueA, bestB = valueB;
  float bestDa[3] = {0, 0, 0}, bestDb[3] = {0, 0, 0};
  for (uint8_t a = 0; a < kValueCount; ++a) {
    const LinearRgb& colorA = model.Pool().Linear[model.SlotForValue(x, y, a)];
    const float da[3] = {colorA.Red - shownA.Red, colorA.Green - shownA.Green, colorA.Blue - shownA.Blue};
    const bool movesA = da[0] != 0.0f || da[1] != 0.0f || da[2] != 0.0f;
    // Another value with the same colour is skipped, but the pixel's own value must go through:
    // that is the case where only the lower pixel changes.
    if (a != valueA && !movesA) continue;
    const float costA = movesA ? model.PixelChangeCost(x, y, da) : 0.0f;
    // The lower pixel's costs are taken with the upper one moved: their coupling is in them. The
    // model then stands still over the lower one's values, so its gradient is taken once.
    if (movesA) model.ApplyColorChange(x, y, da);
    float gradientB[3];
    bool haveGradientB = false;
    for (uint8_t b = 0; b < kValueCount; ++b) {
      // Both pixels unchanged is the starting point, already counted as cost 0.
      if (a == valueA && b == valueB) continue;
      const LinearRgb& colorB = model.Pool().Linear[model.SlotForValue(x2, y + 1, b)];
      const float db[3] = {colorB.Red - shownB.Red, colorB.Green - shownB.Green, colorB.Blue - shownB.Blue};
      const bool movesB = db[0] != 0.0f || db[1] != 0.0f || db[2] != 0.0f;
      if (b != valueB && !movesB) continue;
      if (movesB && !haveGradientB) model.PixelGradient(x2, y + 1, gradientB), haveGradientB = true;
      // A pair can win where neither pixel would move alone: if the upper one costs 2 and the
      // lower one then brings -3, the total of -1 is taken.
      const float cost = costA + (movesB ? model.ChangeCostFrom(x2, y + 1, gradientB, db) : 0.0f);
      if (cost < bestCost) {
        bestCost = cost, bestA = a, bestB = b;
        std::copy_n(da, 3, bestDa), std::copy_n(db, 3, bestDb);
      }
    }
    if (movesA) {
      // The trial move is taken out again, so that the next value of the upper pixel starts from
      // the same model.
      const float back[3] = {-da[0], -da[1], -da[2]};
      model.ApplyColorChange(x, y, back);
    }
  }
  if (bestA == valueA && bestB == valueB) return 0.0f;
  // A pixel that keeps its value in the best pair gets a zero change here.
  model.ApplyPixelChange(x, y, bestDa, bestA);
  model.ApplyPixelChange(x2, y + 1, bestDb, bestB);
  return -bestCost;
}

}  // namespace

// Line y + 1 must exist: the caller sees to that, as it is not checked here or for the diagonal
// pair.
float ImproveColumnPair(ErrorModel& model, uint32_t x, uint32_t y) { return ImprovePair(model, x, y, x); }

float ImproveDiagonalPair(ErrorModel& model, uint32_t x, uint32_t y, bool left) {
  // At the picture's side there is no diagonal neighbour, so there is nothing to gain.
  if (left ? x == 0 : x + 1 >= model.Width()) return 0.0f;
  return ImprovePair(model, x, y, left ? x - 1 : x + 1);
}

float ImproveLinePixels(ErrorModel& model, uint32_t y) {
  float gain = 0.0f;
  // Left to right, each pixel being chosen with the changes to those before it already in the
  // model.
  for (uint32_t x = 0; x < model.Width(); ++x) gain += ImprovePixel(model, x, y, nullptr);
  return gain;
}

CellArea CellAreaOf(const ErrorModel& model, uint32_t row, uint32_t column, uint32_t domainLeft, uint32_t domainTop) {
  CellArea area;
  // Cells are counted from the display's corner and the model's pixels from the domain's, so a
  // cell may begin outside the model. One that starts 4 pixels before the domain has left = -4,
  // which is clamped to 0. Signed arithmetic is needed for this.
  const int64_t left = int64_t{column} * kCellPixels - domainLeft, top = int64_t{row} * kCellLines - domainTop;
  area.Left = uint32_t(std::clamp<int64_t>(left, 0, model.Width()));
  area.Right = uint32_t(std::clamp<int64_t>(left + kCellPixels, 0, model.Width()));
  area.Top = uint32_t(std::clamp<int64_t>(top, 0, model.Height()));
  area.Bottom = uint32_t(std::clamp<int64_t>(top + kCellLines, 0, model.Height()));
  // Cell is set only for an area with pixels, so callers test Empty() before using it.
  if (area.Left < area.Right && area.Top < area.Bottom) area.Cell = model.CellOf(area.Left, area.Top);
  return area;
}

// Flips the mark, lets the cell's pixels adapt, and keeps the result only if the summed cost is
// below zero. On false, the values and the mark are as they were.
bool TryToggleCell(ErrorModel& model, const CellArea& area, Dithering rule, LineScratch& scratch) {
  if (area.Empty()) return false;
  std::vector<PixelChange> changes;
  float total = 0.0f;
  // What every pixel of value 3 shows now, then the flip.
  std::vector<LinearRgb> before;
  for (uint32_t y = area.Top; y < area.Bottom; ++y)
    for (uint32_t x = area.Left; x < area.Right; ++x) before.push_back(model.Shown(x, y));
  // The values stay, but the colours some of them stand for change with the mark; the loop below
  // brings the model up to date.
  model.Mark(area.Cell) ^= 1;
  size_t i = 0;
  for (uint32_t y = area.Top; y < area.Bottom; ++y)
    for (uint32_t x = area.Left; x < area.Right; ++x, ++i) {
      const LinearRgb& now = model.Shown(x, y);
      const float d[3] = {now.Red - before[i].Red, now.Green - before[i].Green, now.Blue - before[i].Blue};
      if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) continue;
      // The cost is taken before the change is applied, and after those of the earlier pixels, so
      // the sum accounts for how the pixels affect one another.
      total += model.PixelChangeCost(x, y, d);
      model.ApplyColorChange(x, y, d);
      changes.push_back({x, y, {d[0], d[1], d[2]}, model.Values(y)[x]});
    }
  // ImprovePixel returns gains, which is why they are subtracted from the total.
  if (rule == Dithering::ErrorDiffusion) {
    // The cell's pixels re-chosen under the new mark, twice over.
    for (int round = 0; round < 2; ++round)
      for (uint32_t y = area.Top; y < area.Bottom; ++y)
        for (uint32_t x = area.Left; x < area.Right; ++x) total -= ImprovePixel(model, x, y, &changes);
  } else {
    scratch.Values.resize(model.Width());
    for (uint32_t y = area.Top; y < area.Bottom; ++y) {
      model.LineOptionSlots(y, scratch);
      // The rule fills the whole line, but only the cell's columns are taken from it.
      ChooseValuesByRule(model, y, scratch, model.Slots(y), kValueCount, rule, model.DomainLeft(), model.DomainTop());
      for (uint32_t x = area.Left; x < area.Right; ++x) {
        const uint8_t value = scratch.Values[x], old = model.Values(y)[x];
        if (value == old) continue;
        const LinearRgb shown = model.Shown(x, y);
        const LinearRgb& color = model.Pool().Linear[model.SlotForValue(x, y, value)];
        const float d[3] = {color.Red - shown.Red, color.Green - shown.Green, color.Blue - shown.Blue};
        // The rule's value is taken even when it costs more; only the total for the cell decides.
        total += model.PixelChangeCost(x, y, d);
        model.ApplyPixelChange(x, y, d, value);
        changes.push_back({x, y, {d[0], d[1], d[2]}, old});
      }
    }
  }
  // An equal total counts as no improvement, so a cell cannot flip back and forth at the same
  // cost.
  if (total < 0.0f) return true;
  // Undone in reverse order.
  for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
    // A pixel may be recorded several times. If its value went from 3 to 1 to 2, the records hold
    // 3 and then 1, and only going backwards ends at 3.
    const float back[3] = {-change->D[0], -change->D[1], -change->D[2]};
    model.ApplyPixelChange(change->X, change->Y, back, change->OldValue);
  }
  model.Mark(area.Cell) ^= 1;
  return false;
}

// Splits each row of cells into two groups by mean target colour, with k-means in Lab, and marks
// one group. Cells outside the model are left out.
void ChooseInitialMarks(ErrorModel& model, uint32_t domainLeft, uint32_t domainTop) {
  for (uint32_t row = 0; row < kCellMapFileBands; ++row) {
    std::vector<CellArea> cells;
    std::vector<LabColor> means;
    for (uint32_t column = 0; column < model.CellColumns(); ++column) {
      const CellArea area = CellAreaOf(model, row, column, domainLeft, domainTop);
      if (area.Empty()) continue;
      double sum[3] = {0, 0, 0};
      uint32_t count = 0;
      for (uint32_t y = area.Top; y < area.Bottom; ++y)
        for (uint32_t x = area.Left; x < area.Right; ++x, ++count) {
          const LinearRgb& shown = model.Target(x, y);
          sum[0] += shown.Red, sum[1] += shown.Green, sum[2] += shown.Blue;
        }
      cells.push_back(area);
      // The mean is taken in linear light and only then turned into Lab, where distances are
      // closer to what the eye sees.
      means.push_back(LinearToLab({float(sum[0] / count), float(sum[1] / count), float(sum[2] / count)}));
    }
    // A single cell has nothing to be told apart from, so its mark stays as it is.
    if (cells.size() < 2) continue;
    auto distance = [](const LabColor& p, const LabColor& q) {
      const float dl = p.Lightness - q.Lightness, da = p.A - q.A, db = p.B - q.B;
      return dl * dl + da * da + db * db;
    };
    // Centres: the cell farthest from the row's mean colour, and the cell farthest from that one.
    LabColor mean{};
    for (const LabColor& m : means) mean.Lightness += m.Lightness, mean.A += m.A, mean.B += m.B;
    mean = {mean.Lightness / means.size(), mean.A / means.size(), mean.B / means.size()};
    size_t first = 0, second = 0;
    for (size_t i = 1; i < means.size(); ++i)
      if (distance(means[i], mean) > distance(means[first], mean)) first = i;
    for (size_t i = 1; i < means.size(); ++i)
      if (distance(means[i], means[first]) > distance(means[second], means[first])) second = i;
    LabColor centres[2] = {means[first], means[second]};
    std::vector<uint8_t> group(means.size(), 0);
    // A fixed number of rounds. When all means are equal, every cell falls into group 0 and none
    // is marked.
    for (int iteration = 0; iteration < 10; ++iteration) {
      double sums[2][3] = {}, counts[2] = {};
      for (size_t i = 0; i < means.size(); ++i) {
        group[i] = distance(means[i], centres[1]) < distance(means[i], centres[0]) ? 1 : 0;
        sums[group[i]][0] += means[i].Lightness, sums[group[i]][1] += means[i].A, sums[group[i]][2] += means[i].B;
        counts[group[i]] += 1;
      }
      // A group left without cells keeps its centre, which also avoids dividing by zero.
      for (int k = 0; k < 2; ++k)
        if (counts[k] > 0)
          centres[k] = {float(sums[k][0] / counts[k]), float(sums[k][1] / counts[k]), float(sums[k][2] / counts[k])};
    }
    // The smaller group is marked.
    const size_t ones = size_t(std::count(group.begin(), group.end(), uint8_t{1}));
    // With 10 cells, 3 in group 1 gives 6 <= 10 and group 1 is marked; 7 gives 14 > 10 and the 3
    // cells of group 0 are marked. An even split marks group 1.
    const uint8_t marked = ones * 2 <= group.size() ? 1 : 0;
    for (size_t i = 0; i < cells.size(); ++i) model.Mark(cells[i].Cell) = group[i] == marked ? 1 : 0;
  }
}

}  // namespace vexlume
