#include "fit/display_layout.h"

#include <algorithm>

namespace vexlume {

bool IsSupportedLineWidth(uint32_t pixelsPerLine) {
  return pixelsPerLine == 128 || pixelsPerLine == 160 || pixelsPerLine == 192;
}

DisplayLayout EmptyLayout(uint32_t pixelsPerLine, uint32_t lines, const FitTarget& target) {
  DisplayLayout layout;
  layout.pixelsPerLine = pixelsPerLine;
  layout.lines = lines;
  const uint8_t first = target.pool.empty() ? 0 : target.pool.front();
  layout.registers.assign(lines, {first, first, first, first, first});
  layout.values.assign(size_t{pixelsPerLine} * lines, 0);
  layout.InverseCellMap.assign(size_t{pixelsPerLine / kCellPixels} * kCellMapFileBands, 0);
  return layout;
}

uint32_t ShownRegister(const DisplayLayout& layout, uint32_t x, uint32_t y) {
  const uint32_t value = layout.values[size_t{y} * layout.pixelsPerLine + x];
  const bool marked =
      y < kCellMapLines && layout.InverseCellMap[size_t{y / kCellLines} * (layout.pixelsPerLine / kCellPixels) + x / kCellPixels];
  return ShownRegisterOf(value, marked);
}

uint8_t ShownIndex(const DisplayLayout& layout, uint32_t x, uint32_t y) {
  return layout.registers[y][ShownRegister(layout, x, y)];
}

std::string LayoutFault(const DisplayLayout& layout, const FitTarget& target, RegisterMode mode) {
  if (!IsSupportedLineWidth(layout.pixelsPerLine)) return "unsupported line width";
  if (layout.lines == 0 || layout.lines > kMaxLines) return "unsupported line count";
  if (layout.registers.size() != layout.lines) return "register lines do not match the line count";
  if (layout.values.size() != size_t{layout.pixelsPerLine} * layout.lines) return "value count does not match";
  if (layout.InverseCellMap.size() != size_t{layout.pixelsPerLine / kCellPixels} * kCellMapFileBands) return "mark count does not match";
  const uint32_t used = mode == RegisterMode::Five ? 5 : 4;
  for (uint32_t y = 0; y < layout.lines; ++y)
    for (uint32_t r = 0; r < used; ++r)
      if (std::find(target.pool.begin(), target.pool.end(), layout.registers[y][r]) == target.pool.end())
        return "line " + std::to_string(y) + " register " + std::to_string(r) + " is not in the pool";
  for (uint8_t value : layout.values)
    if (value >= kValueCount) return "pixel value out of range";
  for (uint8_t mark : layout.InverseCellMap) {
    if (mark != 0 && mark != kMarkedCell) return "mark is neither 0 nor kMarkedCell";
    if (mark && mode != RegisterMode::Five) return "marked cell in four-register mode";
  }
  // The converter finds a pixel's register by its colour, the lower register first; a register 4 of
  // the same colour as register 3 would never be found, and the cells that show it would show what
  // the converter's table holds for it instead.
  for (uint32_t y = 0; y < layout.lines && y < kCellMapLines; ++y) {
    if (layout.registers[y][3] != layout.registers[y][4]) continue;
    for (uint32_t x = 0; x < layout.pixelsPerLine; ++x)
      if (ShownRegister(layout, x, y) == 4)
        return "line " + std::to_string(y) + " shows register 4 in the colour of register 3";
  }
  return {};
}

}  // namespace vexlume
