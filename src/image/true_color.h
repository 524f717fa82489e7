// Truecolour pictures as pixel values. A picture of at most 256 colours gets a palette of exactly its
// colours, numbered in the order they are first met from the top left, row by row; a picture of more
// colours is drawn into the default palette, each colour to its nearest entry.
#pragma once

#include <cstdint>
#include <vector>

#include "color/palette.h"
#include "image/indexed_image.h"

namespace vexlume {

struct IndexedColors {
  std::vector<PaletteEntry> Palette;
  // One value a colour, in the order of the colours.
  std::vector<uint8_t> Values;
};

// `colors` are the pixels' colours, rows from the top.
IndexedColors IndexColors(const std::vector<ColorValue>& colors);

}  // namespace vexlume
