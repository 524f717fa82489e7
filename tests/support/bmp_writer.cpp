/*
 * Turns pixel values and a palette into the bytes of a BMP file through the shared BmpFields and
 * BuildBmp, and makes palettes for such pictures.
 */
#include "support/bmp_writer.h"

#include "support/image_fixtures.h"

namespace vexlume::testing_support {

PaletteEntry Entry(unsigned rrggbb) {
  return PaletteEntry{static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8),
                      static_cast<uint8_t>(rrggbb), 0};
}

// Colours stay distinct up to 256 entries, since the first component is the index cut to a byte.
// The third wraps: entry 37 has 259 - 256 = 3.
std::vector<PaletteEntry> DistinctPalette(unsigned count) {
  std::vector<PaletteEntry> palette;
  for (unsigned i = 0; i < count; ++i)
    palette.push_back(PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i * 7), 0});
  return palette;
}

std::vector<uint8_t> EncodeBmp(uint32_t width, uint32_t height, int bits, const std::vector<PaletteEntry>& palette,
                               const std::vector<uint8_t>& values) {
  test::BmpFields fields;
  fields.width = static_cast<int32_t>(width);
  fields.height = static_cast<int32_t>(height);
  fields.bits = static_cast<uint16_t>(bits);
  if (bits <= 8) {
    fields.palette = palette;
    test::PixelRows rows(height, std::vector<uint8_t>(width, 0));
    // Empty `values` leave the picture at index 0; otherwise width × height values are needed.
    for (uint32_t y = 0; y < height && !values.empty(); ++y)
      for (uint32_t x = 0; x < width; ++x) rows[y][x] = values[size_t{y} * width + x];
    fields.pixelData = test::StoredRows(rows, bits, false);
  } else {
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, stored in 12 bytes.
    fields.pixelData.assign(size_t{(width * bits + 31) / 32 * 4} * height, 0);
  }
  return test::BuildBmp(fields);
}

}  // namespace vexlume::testing_support
