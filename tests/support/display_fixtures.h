// The three display files built in memory for the viewer's tests, and the PNG it writes read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "color/palette.h"
#include "display/display_files.h"
#include "io/failure.h"
#include "support/memory_files.h"
#include "support/image_fixtures.h"

namespace vexlume::test {

// Display files as a conversion leaves them, all zero to begin with.
DisplayFiles BlankFiles(unsigned lineBytes, uint32_t lines);

uint8_t& ByteAt(DisplayFiles& files, uint32_t line, unsigned column);
uint8_t& CellAt(DisplayFiles& files, uint32_t line, unsigned column);

// Register r of line y gets a colour of its own, never 0.
void FillRegisters(DisplayFiles& files);

// A picture with every pixel value, every register and some marked cells.
DisplayFiles MixedFiles(unsigned lineBytes, uint32_t lines);

// Stores the files as stem.mic, stem.col and stem.inv.
void StoreDisplayFiles(MemoryFileSystem& fs, const DisplayFiles& files, const std::string& stem = "pic");

// The whole report of a failure of vexlume-view.
std::string ViewReport(FailureKind kind, const std::string& message);

inline const std::string kViewUsageLine =
    "Usage: vexlume-view input.mic [-p palette] [-h] [-w bytes] [-s scale] [output.png]";

// A written PNG: its colour numbers and palette.
struct DecodedPng {
  uint32_t Width = 0;
  uint32_t Height = 0;
  PixelRows Rows;
  std::vector<ColorValue> Palette;
  ColorValue ColorAt(uint32_t x, uint32_t y) const { return Palette[Rows[y][x]]; }
};

// Decodes a PNG that vexlume-view wrote. The decoder turns every PNG into 8-bit values, so the header
// is checked first: a PNG that is not 8-bit indexed with a palette of 256 entries throws
// std::runtime_error, which fails the test that reads it.
DecodedPng DecodeViewPng(const Bytes& png);

std::vector<ColorValue> PaletteColors(const Palette& palette);

}  // namespace vexlume::test
