// The three files of a converted picture, as the display reads them and the converter writes them.
//
// Bitmap file (.mic): the lines from the top, LineBytes bytes each, no header and no padding, then four
// colour bytes. A two-bit byte holds four pixels, the first in the high bits; a one-bit byte eight, the
// first in bit 7. The colour bytes are target palette numbers; one-bit pictures always show 00 00 0F 00.
// Register-table file (.col): five blocks of 256 bytes, register 0 first; byte y of block r is the
// colour of register r on line y (0 past the last line).
// Cell-map file (.inv): LineBytes × 30 bytes, the cells of lines 0 to 239 in bands of eight lines, one
// byte per output byte column; 128 marks a cell whose value-3 pixels show register 4.
//
// The three names share one stem: pic.mic, pic.col and pic.inv.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexlume {

// The register tables hold 256 lines, so no picture has more.
inline constexpr uint32_t kMaxLines = 256;
inline constexpr unsigned kRegisterCount = 5;
// LineBytes is one byte.
inline constexpr unsigned kMaxLineBytes = 255;
inline constexpr size_t kTrailerBytes = 4;
inline constexpr size_t kRegisterTableBytes = size_t{kRegisterCount} * kMaxLines;
// Cells are eight lines high; the cell-map file holds those of bands 0 to 29, lines 0 to 239.
inline constexpr uint32_t kCellLines = 8;
inline constexpr uint32_t kCellMapFileBands = 30;
inline constexpr uint32_t kCellMapLines = kCellMapFileBands * kCellLines;
// The value of a cell whose value-3 pixels show register 4.
inline constexpr uint8_t kMarkedCell = 128;
// The colour bytes of every one-bit picture: a 1 shows byte 2, a 0 byte 3.
inline constexpr std::array<uint8_t, kTrailerBytes> kOneBitTrailer = {0x00, 0x00, 0x0F, 0x00};

// How many bits a pixel takes in the bitmap file: two (four values), or one with -h.
enum class PixelDepth { TwoBits, OneBit };

// The register that a two-bit pixel of `value` shows on a line with a colour map: its own, except
// that a 3 in a marked cell shows register 4.
constexpr unsigned ShownRegisterOf(unsigned value, bool markedCell) { return value == 3 && markedCell ? 4 : value; }

// The bytes per line for a picture of `width` pixels at `pixelsPerByte` (4, or 8 with -r or -h):
// 32, 40 or 48, or the byte width itself from 49 on. Widths whose byte width exceeds 255 give 0.
uint8_t LineBytesFor(uint32_t width, uint32_t pixelsPerByte);

struct DisplayFileNames {
  std::string Bitmap;
  std::string Registers;
  std::string Cells;
};

// The register-table and cell-map names that go with a bitmap file name: its extension replaced by
// .col and .inv (appended when it has none).
DisplayFileNames CompanionNames(const std::string& bitmapName);

}  // namespace vexlume
