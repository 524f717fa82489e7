#include "fit/display_layout.h"

#include <algorithm>

namespace vexlume {

bool IsSupportedLineWidth(uint32_t pixelsPerLine) {
  return pixelsPerLine == 128 || pixelsPerLine == 160 || pixelsPerLine == 192;
}

DisplayLayout EmptyLayout(uint32_t pixelsPerLine, uint32_t lines, const FitTarget& target) {
  DisplayLayout layout;
  layout.PixelsPerLine = pixelsPerLine;
  layout.Lines = lines;
  const uint8_t first = target.Pool.empty() ? 0 : target.Pool.front();
  layout.Registers.assign(lines, {first, first, first, first, first});
  layout.Values.assign(size_t{pixelsPerLine} * lines, 0);
  layout.InverseCellMap.assign(size_t{pixelsPerLine / kCellPixels} * kCellMapFileBands, 0);
  return layout;
}

uint32_t ShownRegister(const DisplayLayout& layout, uint32_t x, uint32_t y) {
  const uint32_t value = layout.Values[size_t{y} * layout.PixelsPerLine + x];
  const bool marked =
      y < kCellMapLines && layout.InverseCellMap[size_t{y / kCellLines} * (layout.PixelsPerLine / kCellPixels) + x / kCellPixels];
  return ShownRegisterOf(value, marked);
}

uint8_t ShownIndex(const DisplayLayout& layout, uint32_t x, uint32_t y) {
  return layout.Registers[y][ShownRegister(layout, x, y)];
}

std::string LayoutFault(const DisplayLayout& layout, const FitTarget& target, RegisterMode mode) {
  if (!IsSupportedLineWidth(layout.PixelsPerLine)) return "unsupported line width";
  if (layout.Lines == 0 || layout.Lines > kMaxLines) return "unsupported line count";
  if (layout.Registers.size() != layout.Lines) return "register lines do not match the line count";
  if (layout.Values.size() != size_t{layout.PixelsPerLine} * layout.Lines) return "value count does not match";
  if (layout.InverseCellMap.size() != size_t{layout.PixelsPerLine / kCellPixels} * kCellMapFileBands) return "mark count does not match";
  const uint32_t used = mode == RegisterMode::Five ? 5 : 4;
  for (uint32_t y = 0; y < layout.Lines; ++y)
    for (uint32_t r = 0; r < used; ++r)
      if (std::find(target.Pool.begin(), target.Pool.end(), layout.Registers[y][r]) == target.Pool.end())
        return "line " + std::to_string(y) + " register " + std::to_string(r) + " is not in the pool";
  for (uint8_t value : layout.Values)
    if (value >= kValueCount) return "pixel value out of range";
  for (uint8_t mark : layout.InverseCellMap) {
    if (mark != 0 && mark != kMarkedCell) return "mark is neither 0 nor kMarkedCell";
    if (mark && mode != RegisterMode::Five) return "marked cell in four-register mode";
  }
  // The converter finds a pixel's register by its colour, the lower register first; a register 4 of
  // the same colour as register 3 would never be found, and the cells that show it would show what
  // the converter's table holds for it instead.
  for (uint32_t y = 0; y < layout.Lines && y < kCellMapLines; ++y) {
    if (layout.Registers[y][3] != layout.Registers[y][4]) continue;
    for (uint32_t x = 0; x < layout.PixelsPerLine; ++x)
      if (ShownRegister(layout, x, y) == 4)
        return "line " + std::to_string(y) + " shows register 4 in the colour of register 3";
  }
  return {};
}

}  // namespace vexlume
