#include "convert/run_state.h"

namespace vexlume {

uint8_t Run::NearestPaletteIndex(ColorValue color) {
  if (!matcher) matcher.emplace(TargetPalette);
  return matcher->NearestPaletteIndex(color);
}

}  // namespace vexlume
