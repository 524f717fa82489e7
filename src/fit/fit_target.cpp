#include "fit/fit_target.h"

#include "color/color_matching.h"

namespace vexlume {

FitTarget DisplayableTarget(const Palette& palette) {
  FitTarget target;
  target.palette = palette;
  const ColorMatcher matcher(palette);
  for (unsigned e = 0; e < palette.size(); e += 2)
    if (StoredIndex(matcher.NearestPaletteIndex(palette[e])) == e) target.pool.push_back(static_cast<uint8_t>(e));
  return target;
}

}  // namespace vexlume
