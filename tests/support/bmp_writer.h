// Small BMP files for tests: a 40-byte info header, bottom-up rows, no compression.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/indexed_image.h"

namespace vexlume::testing_support {

// `values` holds one pixel value per pixel, rows from the top. `bits` is 1, 4, 8 or 24 (for 24 the
// values are ignored and the pixels are black).
std::vector<uint8_t> EncodeBmp(uint32_t width, uint32_t height, int bits, const std::vector<PaletteEntry>& palette,
                               const std::vector<uint8_t>& values);

PaletteEntry Entry(unsigned rrggbb);

// A palette of `count` distinct colours, entry i = (i, 255 - i, i * 7).
std::vector<PaletteEntry> DistinctPalette(unsigned count);

}  // namespace vexlume::testing_support
