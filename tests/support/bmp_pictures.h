// BMP pictures for the reader's tests and the whole runs over hostile input: small pictures in the
// stored forms, and the one table of files that are no valid bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/image_fixtures.h"

namespace vexlume::test {

// The compression field's values.
inline constexpr uint32_t kBmpRle8 = 1;
inline constexpr uint32_t kBmpRle4 = 2;
inline constexpr uint32_t kBmpBitFields = 3;

// An uncompressed picture of `rows` with a palette of distinct colours: 16 entries for 4 bits, 7
// otherwise.
BmpFields UncompressedBmp(const PixelRows& rows, int bits, RowOrder order = RowOrder::BottomUp);
// An RLE picture (RLE8 for 8 bits, RLE4 for 4) of the given stream, with 16 distinct colours.
BmpFields RleBmp(int bits, int32_t width, int32_t height, Bytes stream);

// 4 × 5 pixels in every escape of RLE8: an even absolute run, an odd one with its padding byte, an
// early end of line, a delta, an early end of picture; and the pixels it decodes to.
BmpFields Rle8Picture();
PixelRows Rle8Pixels();
// 5 × 5 pixels in RLE4 with nibble runs of odd lengths: an absolute run of 3 pixels takes 2 bytes and
// no padding, one of 5 takes 3 bytes and a padding byte; and the pixels it decodes to.
BmpFields Rle4Picture();
PixelRows Rle4Pixels();

// The picture in RLE8 (8 bits) or RLE4 (4 bits), rows bottom up, each ended by its end of line, the
// last by the end of picture: repeats as encoded runs, stretches of three or more changing pixels as
// absolute runs.
BmpFields RleEncodedBmp(const PixelRows& rowsFromTop, int bits, const std::vector<PaletteEntry>& palette);

struct NamedBitmap {
  std::string Name;
  test::Bytes Bytes;
};

// Files that hold no valid bitmap, whatever the limits a reader keeps: signatures, headers, sizes,
// pixel sizes and compressions that mean nothing, palettes and pixel data past the end of the file,
// RLE streams that leave the picture or never end. Every picture is small enough to be decoded.
std::vector<NamedBitmap> InvalidBitmaps();

}  // namespace vexlume::test
