// What the display shows and the rules a layout must keep.
//
// A picture has N pixels per line (128, 160 or 192), each twice as wide as it is tall, and up to 256
// lines. Every line has four registers (five in five-register mode), each a palette index from the
// pool; every pixel holds a value 0..3 and shows that register of its line. In five-register mode the
// lines below kCellMapLines are divided into cells of kCellLines lines by kCellPixels pixels: in a
// marked cell a pixel of value 3 shows register 4 of its line instead of register 3.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "color/palette.h"
#include "display/display_format.h"

namespace vexlume {

enum class Dithering { ErrorDiffusion, Ordered, None };
enum class RegisterMode { Four, Five };

// The display's fixed grid of register-4 marks (display/display_format.h): cells of kCellLines lines
// by one byte of a line, four pixels; lines from kCellMapLines on have none.
constexpr uint32_t kCellPixels = 4;
constexpr uint32_t kValueCount = 4;  // values a pixel can hold

// Per line the register colours (palette indices from the pool; register 4 only in five-register
// mode), per pixel its value 0..3, per cell its mark (kMarkedCell or 0, as in the cell-map file;
// five-register mode only).
struct DisplayLayout {
  uint32_t PixelsPerLine = 0, Lines = 0;
  std::vector<std::array<uint8_t, kRegisterCount>> Registers;
  std::vector<uint8_t> Values;  // pixelsPerLine x lines
  std::vector<uint8_t> InverseCellMap;  // (pixelsPerLine / kCellPixels) x kCellMapFileBands
};

// The palette and the palette indices a register may hold.
struct FitTarget {
  vexlume::Palette Palette{};
  std::vector<uint8_t> Pool;
};

bool IsSupportedLineWidth(uint32_t pixelsPerLine);

// An empty layout of the right size: all registers pool entry 0, values 0, no marks.
DisplayLayout EmptyLayout(uint32_t pixelsPerLine, uint32_t lines, const FitTarget& target);

// The register a pixel shows (0..4), given its value and its cell's mark.
uint32_t ShownRegister(const DisplayLayout& layout, uint32_t x, uint32_t y);
// The palette index the pixel shows.
uint8_t ShownIndex(const DisplayLayout& layout, uint32_t x, uint32_t y);

// What is wrong with `layout` for `target` in `mode`, or an empty string when it keeps every rule: the
// display's, and the converter's, which can give register 4 a pixel only when its colour differs from
// register 3's.
std::string LayoutFault(const DisplayLayout& layout, const FitTarget& target, RegisterMode mode);

}  // namespace vexlume
