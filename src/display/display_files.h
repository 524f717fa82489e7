// The three files of a converted picture, read and checked against each other before anything is
// drawn: the bitmap file (.mic), the register-table file (.col) and the cell-map file (.inv).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/display_format.h"

namespace vexlume {

class FileSystem;

struct DisplayFiles {
  unsigned LineBytes = 0;
  uint32_t Lines = 0;
  // `lines` lines of `lineBytes` bytes, top line first.
  std::vector<uint8_t> Bitmap;
  std::array<uint8_t, kTrailerBytes> Trailer{};
  // Block r (256 bytes) holds the colour of register r on each line.
  std::array<uint8_t, kRegisterTableBytes> Registers{};
  // lineBytes × 30 bytes, one per cell, bands from the top; all zero without a cell-map file.
  std::vector<uint8_t> InverseCellMap;

  // A conversion with a colour map leaves some register entry non-zero; one without, none.
  bool HasColorMap() const;
  uint8_t Register(unsigned r, uint32_t line) const { return Registers[r * kMaxLines + line]; }
  // Lines past those of the cell-map file have no marked cells.
  bool IsMarked(uint32_t line, unsigned column) const;
};

// Reads the three files. `lineBytesOption` (1 to 255) gives the line width when there is no
// cell-map file and must agree with the one it implies when there is.
//
// A bitmap or register-table file that cannot be read, or a missing cell-map file without a width,
// fails as the file layer reports it (EInOutError) with the file's name before the message. Sizes
// that do not fit together fail with EInvalidFiles, naming the file and the sizes.
DisplayFiles ReadDisplayFiles(FileSystem& files, const DisplayFileNames& names,
                              std::optional<unsigned> lineBytesOption);

// The bitmap file's bytes: the lines, then the colour bytes. The register-table file holds
// `registers` and the cell-map file `InverseCellMap`, as they are.
std::vector<uint8_t> BitmapFileBytes(const DisplayFiles& files);

}  // namespace vexlume
