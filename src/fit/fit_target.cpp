#include "fit/fit_target.h"

#include <algorithm>

#include "color/color_matching.h"
#include "io/failure.h"

namespace vexlume {

FitTarget DisplayableTarget(const Palette& palette) {
  FitTarget target;
  target.Palette = palette;
  const ColorMatcher matcher(palette);
  for (unsigned e = 0; e < palette.size(); e += 2)
    if (StoredIndex(matcher.NearestPaletteIndex(palette[e])) == e) target.Pool.push_back(static_cast<uint8_t>(e));
  return target;
}

namespace {
bool InPool(const FitTarget& target, uint8_t entry) {
  return std::find(target.Pool.begin(), target.Pool.end(), entry) != target.Pool.end();
}
}  // namespace

uint8_t BorderEntryOfNumber(const FitTarget& target, uint8_t number) {
  if (target.Pool.empty()) throw Failure(FailureKind::InvalidGraphic, "The pool of colours is empty");
  const uint8_t entry = StoredIndex(number);
  if (InPool(target, entry)) return entry;
  const ColorMatcher matcher(target.Palette);
  const uint8_t stored = StoredIndex(matcher.NearestPaletteIndex(target.Palette[entry]));
  return InPool(target, stored) ? stored : target.Pool.front();
}

uint8_t BorderEntry(const FitTarget& target, ColorValue color) {
  const ColorMatcher matcher(target.Palette);
  return BorderEntryOfNumber(target, matcher.NearestPaletteIndex(color));
}

}  // namespace vexlume
