// The picture that the display makes of the three files, as colour numbers of the target palette.
//
// Every byte of a line is eight display pixels wide. A two-bit byte holds four pixels, the first in
// the high bits, each two display pixels wide: with a colour map, value v shows register v of the
// line, except that a 3 shows register 4 in a marked cell; without one, value v shows trailer byte v.
// A one-bit byte holds eight pixels, the first in bit 7: a 1 shows trailer byte 2, a 0 trailer byte 3.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display_files.h"

namespace vexlume {

inline constexpr unsigned kDisplayPixelsPerByte = 8;

// One colour number per display pixel, rows from the top.
struct DisplayPicture {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Colors;
  uint8_t At(uint32_t x, uint32_t y) const { return Colors[size_t{y} * Width + x]; }
};

DisplayPicture RenderDisplay(const DisplayFiles& files, PixelDepth depth);

// Row y of the picture enlarged `scale` times by repeating pixels (height × scale rows): width × scale
// colour numbers.
void ScaledRow(const DisplayPicture& picture, unsigned scale, uint32_t y, uint8_t* row);

}  // namespace vexlume
