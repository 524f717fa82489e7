/*
 * Checks the default palette, the conversion to YUV, the nearest-entry search and the reading of
 * palette files. Colours are written as 0xRRGGBB and go through Rgb into the byte order of palette
 * entries, red lowest. The loading tests put generated bytes into an in-memory file system, load
 * them over a copy of DefaultPalette and work out the expected entries from the same bytes, so
 * replaced and untouched entries can be told apart.
 */
#include "color/color_matching.h"
#include "color/palette.h"
#include "color/palette_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "io/failure.h"
#include "support/memory_files.h"

namespace vexlume {
namespace {

// Swaps the red and blue bytes and leaves green in place: 0x5C2300 becomes 0x00235C.
constexpr ColorValue Rgb(unsigned rrggbb) {
  return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

TEST(DefaultPalette, HoldsItsRampsAndNoColourTwice) {
  EXPECT_EQ(DefaultPalette[0], Rgb(0x000000));
  EXPECT_EQ(DefaultPalette[1], Rgb(0x3B3B3B));
  EXPECT_EQ(DefaultPalette[15], Rgb(0xFFFFFF));
  EXPECT_EQ(DefaultPalette[0x10], Rgb(0x5C2300));
  EXPECT_EQ(DefaultPalette[0xFF], Rgb(0xFFFF97));
  for (size_t i = 0; i < 256; ++i)
    for (size_t j = i + 1; j < 256; ++j) ASSERT_NE(DefaultPalette[i], DefaultPalette[j]) << i << " " << j;
}

// The doubles are compared exactly, so a last-bit change in any step fails. For red, Y is 0.299 *
// 255 = 76.245 and U is 0.565 * (0 - 76.245).
TEST(ColorToYuv, RoundsEachStepInExtendedPrecision) {
  const YuvColor red = ColorToYuv(Rgb(0xFF0000));
  EXPECT_EQ(red.Y, 76.245);
  EXPECT_EQ(red.U, -43.078425);
  EXPECT_EQ(red.V, 127.452315);
  const YuvColor white = ColorToYuv(Rgb(0xFFFFFF));
  EXPECT_EQ(white.Y, 255.0);
}

struct MatchCase {
  unsigned Rrggbb;
  uint8_t Index;
};

class NearestInDefaultPalette : public testing::TestWithParam<MatchCase> {};

TEST_P(NearestInDefaultPalette, FindsTheLowestNearestEntry) {
  const ColorMatcher matcher(DefaultPalette);
  EXPECT_EQ(matcher.NearestPaletteIndex(Rgb(GetParam().Rrggbb)), GetParam().Index);
  // Bits 24-30 are not part of the colour.
  EXPECT_EQ(matcher.NearestPaletteIndex(Rgb(GetParam().Rrggbb) | 0x7F000000), GetParam().Index);
}

// Between greys only Y differs: 0x42 is 7 above entry 1 (0x3B), and 7 squared is the tie's 49.0.
// The lower index must win.
INSTANTIATE_TEST_SUITE_P(Examples, NearestInDefaultPalette,
                         testing::Values(MatchCase{0x000000, 0}, MatchCase{0xFFFFFF, 15},
                                         MatchCase{0x808080, 6},
                                         MatchCase{0x7A7A7A, 5},  // ties 5 and 6 at 49.0
                                         MatchCase{0x424242, 1},  // ties 1 and 2 at 49.0
                                         MatchCase{0xFF0000, 34}, MatchCase{0x00FF00, 200},
                                         MatchCase{0x0000FF, 112}, MatchCase{0xFFFF00, 237}));

// An odd index falls to the even one below it, so 236 and 237 are stored alike.
TEST(StoredIndex, ClearsBitZero) {
  EXPECT_EQ(StoredIndex(237), 236);
  EXPECT_EQ(StoredIndex(15), 14);
  EXPECT_EQ(StoredIndex(34), 34);
}

TEST(ColorMatcher, MatchesTheFirstOfARepeatedColour) {
  Palette palette = DefaultPalette;
  palette[200] = palette[7];
  EXPECT_EQ(ColorMatcher(palette).NearestPaletteIndex(palette[7]), 7);
  // All 256 entries are zero, so every query ties across the whole palette and must give index 0.
  Palette black{};
  EXPECT_EQ(ColorMatcher(black).NearestPaletteIndex(Rgb(0xFFFFFF)), 0);
  EXPECT_EQ(ColorMatcher(black).NearestPaletteIndex(Rgb(0x123456)), 0);
}

std::vector<uint8_t> PaletteFileBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The values wrap at 256 but step by 7, so no two of the 256 records are equal and a shifted or
  // swapped byte shows.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(LoadPaletteFile, ReadsTheFirst768Bytes) {
  for (size_t size : {768u, 1000u}) {
    MemoryFileSystem files;
    files.Files["p.pal"] = PaletteFileBytes(size);
    Palette palette = DefaultPalette;
    LoadPaletteFile(files, "p.pal", palette);
    const auto& bytes = files.Files["p.pal"];
    for (size_t i = 0; i < 256; ++i)
      ASSERT_EQ(palette[i], bytes[3 * i] | (bytes[3 * i + 1] << 8) | (bytes[3 * i + 2] << 16)) << size << " " << i;
  }
}

TEST(LoadPaletteFile, FailsAtTheFirstRecordItCannotReadWhole) {
  // 767 bytes hold 255 whole records and two bytes of the last; 0 and 2 hold none.
  for (size_t size : {0u, 2u, 767u}) {
    MemoryFileSystem files;
    files.Files["p.pal"] = PaletteFileBytes(size);
    Palette palette = DefaultPalette;
    try {
      LoadPaletteFile(files, "p.pal", palette);
      FAIL() << size;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Kind(), FailureKind::InOutError);
      EXPECT_EQ(failure.Message(),
                "Read beyond end of file: \"p.pal\" (768 bytes needed, " + std::to_string(size) + " read)");
    }
    // The records before the short one have been replaced; the rest are as they were.
    const auto& bytes = files.Files["p.pal"];
    for (size_t i = 0; i < 256; ++i) {
      // The division rounds down, which also keeps the reads of bytes inside the short file.
      const ColorValue expected = i < size / 3 ? bytes[3 * i] | (bytes[3 * i + 1] << 8) | (bytes[3 * i + 2] << 16)
                                               : DefaultPalette[i];
      ASSERT_EQ(palette[i], expected) << size << " " << i;
    }
  }
}

TEST(LoadPaletteFile, ReportsAMissingFileOrADirectory) {
  MemoryFileSystem files;
  files.Directories.insert("dir");
  Palette palette = DefaultPalette;
  // Both cases give the same Kind, so only the message distinguishes them.
  for (const auto& [name, message] :
       {std::pair{"none.pal", "File not found: \"none.pal\""}, {"dir", "File access denied: \"dir\""}}) {
    try {
      LoadPaletteFile(files, name, palette);
      FAIL() << name;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Kind(), FailureKind::InOutError);
      EXPECT_EQ(failure.Message(), message);
    }
  }
}

}  // namespace
}  // namespace vexlume
