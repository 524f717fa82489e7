// The state of one run: the options, the palettes, the pictures, and the fixed-size buffers and
// tables that the stages of a conversion share. One object per run, so that conversions can run side
// by side (tests); nothing here is global.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "color/palette.h"
#include "image/indexed_image.h"
#include "io/files.h"

namespace vexlume {

struct RunOptions {
  bool HalveWidth = false;    // -r: pack every other pixel, eight input pixels to a byte
  bool OneBitMode = false;    // -h: one bit per pixel
  bool ColorMapMode = false;  // -c: classify pixels by the registers of a colour-map picture
  std::string InputFile;
  std::string OutputFile;
  std::string PaletteFile;
  std::string ColorMapFile;
};

// The most pixels a line can have, and the most lines the register tables hold.
inline constexpr size_t kPixelRowSize = 512;
inline constexpr size_t kMaxLines = 256;
inline constexpr size_t kRegisterCount = 5;
inline constexpr size_t kInverseCellMapSize = 12289;
// The cell map file covers bands 0 to 29, lines 0 to 239.
inline constexpr size_t kCellMapFileBands = 30;

using LineRegisterTables = std::array<std::array<uint8_t, kMaxLines>, kRegisterCount>;

// The register colours of the line being converted, which columns each pixel value matches, and
// the columns' stored target indices, each matched at most once per line: the target palette does
// not change during a conversion.
struct RegisterColumns {
  static constexpr uint32_t kNoLine = UINT32_MAX;
  uint32_t line = kNoLine;
  std::array<ColorValue, kRegisterCount> colors{};
  // Bit c set: the colour of the pixel value equals the colour of column c.
  std::array<uint8_t, 256> matchingColumns{};
  // Bit a set: under rotation a the pixel value leaves the pass as a 3 (a 4), matched or not.
  std::array<uint8_t, 256> threeUnderRotations{};
  std::array<uint8_t, 256> fourUnderRotations{};
  std::array<uint8_t, kRegisterCount> indices{};
  std::array<bool, kRegisterCount> matched{};

  // The pixel values by their colour, made once per run, so that a line finds the values of its
  // register colours without comparing every value; and the values that the current line matched.
  bool prepared = false;
  std::array<std::pair<ColorValue, uint8_t>, 256> valuesByColor{};
  unsigned valueCount = 0;
  std::array<uint8_t, 256> matchedValues{};
  unsigned matchedValueCount = 0;
};

// What the run counts for its warnings, and where they go (standard error).
struct RunWarnings {
  ErrorOutput output = [](std::string_view) {};
  uint64_t pixelsLosingBits = 0;
  uint64_t unmatchedPixels = 0;
  uint32_t linesWithUnmatchedPixels = 0;
};

// Where a line's pixel values stand in the conversion.
enum class PixelRowPhase { Fetched, Folded };

inline constexpr size_t kTrailerSize = 4;

struct Run {
  Run(FileSystem& fileSystem, Console& output) : files(fileSystem), console(output) {}

  FileSystem& files;
  Console& console;
  RunWarnings warnings;

  RunOptions options;
  Palette TargetPalette = DefaultPalette;
  // Files that the run has read; no output file may be one of them.
  std::vector<FileIdentity> filesRead;

  IndexedImage InputImage;
  IndexedImage ColorMapImage;
  PaletteEntries InputPalette{};
  bool FourBitInput = false;
  bool FiveRegisterMode = false;
  uint8_t LineBytes = 0;
  // The input's own width, before it is widened or cut to LineBytes.
  uint32_t PictureWidth = 0;

  // Made from TargetPalette once the last palette file has been read.
  std::optional<ColorMatcher> matcher;
  // The colour of each pixel value, from InputPalette.
  std::array<ColorValue, 256> inputColors{};

  std::array<uint8_t, kPixelRowSize> PixelRow{};
  std::array<uint8_t, kPixelRowSize> LineBuffer{};
  LineRegisterTables LineRegisters{};
  std::array<uint8_t, kInverseCellMapSize> InverseCellMap{};
  std::array<uint8_t, 256> SavedCellRow{};
  RegisterColumns registerColumns;

  // Pixels per line: LineBytes × 8 with -r or -h, else × 4.
  uint32_t PixelsPerByte() const { return (options.HalveWidth || options.OneBitMode) ? 8 : 4; }
  uint8_t NearestPaletteIndex(ColorValue color);
};

}  // namespace vexlume
