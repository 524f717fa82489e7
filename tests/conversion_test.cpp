// The conversion of a whole picture: the packing of its lines, the line width it takes, the files'
// bytes, and the pictures it refuses before writing anything.
#include "convert/convert_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "app/failure_report.h"
#include "convert/line_packing.h"
#include "support/memory_files.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

// Puts the values at the start of a full row and leaves zeros after them. Short cases rely on
// those zeros: {2, 15} packs as 10 11 00 00, which is 0xB0. There must be no more values than the
// row holds, as the copy does not check.
std::array<uint8_t, kPixelRowSize> Row(const std::vector<uint8_t>& values) {
  std::array<uint8_t, kPixelRowSize> row{};
  std::copy(values.begin(), values.end(), row.begin());
  return row;
}

// Folds before packing, because packing keeps low bits alone and an unfolded 4 would come out as
// 0. The line buffer has exactly the 32 bytes that PackLine is asked to fill.
uint8_t FirstPackedByte(const std::vector<uint8_t>& values, Packing packing) {
  auto row = Row(values);
  FoldFourIntoThree(row, kPixelRowSize);
  uint8_t line[32];
  PackLine(row, 32, packing, line);
  return line[0];
}

TEST(PackLine, PacksTheFirstPixelIntoTheHighBits) {
  struct Case {
    std::vector<uint8_t> Values;
    vexlume::Packing Packing;
    uint8_t Byte;
  };
  // Two bits per pixel, first pixel highest: {5, 6, 7, 8} leaves 01 10 11 00, or 0x6C. The halved
  // form takes pixels 0, 2, 4 and 6, so 1, 2, 3, 1 gives 0x6D. The one-bit form takes the lowest
  // bit of eight pixels after the fold: the 4 in the last case has become 3 and so counts as 1.
  const Case cases[] = {
      {{0, 1, 2, 3}, Packing::TwoBits, 0x1B},
      {{3, 2, 1, 0}, Packing::TwoBits, 0xE4},
      {{4, 4, 4, 4}, Packing::TwoBits, 0xFF},  // 4 is folded into 3
      {{5, 6, 7, 8}, Packing::TwoBits, 0x6C},  // only the low two bits
      {{12, 4, 255, 0}, Packing::TwoBits, 0x3C},
      {{2, 15}, Packing::TwoBits, 0xB0},
      {{1, 0, 2, 0, 3, 0, 1, 0}, Packing::TwoBitsHalved, 0x6D},
      {{1, 3, 2, 3, 3, 3, 1, 3}, Packing::TwoBitsHalved, 0x6D},  // the odd pixels never reach the byte
      {{1, 0, 1, 0, 1, 0, 1, 0}, Packing::OneBit, 0xAA},
      {{2, 6, 3, 4, 5, 0, 0, 1}, Packing::OneBit, 0x39},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstPackedByte(c.Values, c.Packing), c.Byte) << ::testing::PrintToString(c.Values);
}

TEST(PackLine, FillsExactlyLineBytesBytes) {
  std::array<uint8_t, kPixelRowSize> row{};
  std::iota(row.begin(), row.end(), 0);
  // Two bytes longer than the line asked for, so that a write past its end would replace the 0xAB
  // checked below.
  uint8_t line[130];
  std::fill(std::begin(line), std::end(line), 0xAB);
  PackLine(row, 128, Packing::TwoBits, line);
  EXPECT_EQ(line[127], 0x1B);  // pixels 508..511 = 0, 1, 2, 3 in their low bits
  EXPECT_EQ(line[128], 0xAB);
}

// The fold works on eight bytes at a time: a 4 in any byte of a word, beside any neighbours, and in
// the tail past the last whole word must become 3, and nothing else may change (no borrow or carry
// reaching the next byte).
TEST(FoldFourIntoThree, TurnsEveryFourIntoThreeAndKeepsEveryOtherValue) {
  // The counts cover no bytes, a tail without a whole word (1 and 7), exactly one word (8), a word
  // with a tail of five (13), and the full row.
  for (uint32_t count : {uint32_t{0}, uint32_t{1}, uint32_t{7}, uint32_t{8}, uint32_t{13}, uint32_t{kPixelRowSize}}) {
    for (unsigned v = 0; v < 256; ++v) {
      std::array<uint8_t, kPixelRowSize> row{};
      // Every other byte is v, the rest run through the neighbours of 4 and the extremes.
      const uint8_t neighbours[] = {3, 4, 5, 0, 255, 0x84, 0x04, 0x80};
      // Adding v shifts the neighbours, so each even position meets all eight of them as v runs.
      // With v = 4, for example, the byte at 1 stands between 255 and 0x84.
      for (uint32_t x = 0; x < kPixelRowSize; ++x)
        row[x] = x % 2 ? static_cast<uint8_t>(v) : neighbours[(x / 2 + v) % std::size(neighbours)];
      const auto before = row;
      FoldFourIntoThree(row, count);
      // Goes on past count to the end of the row, where a 4 must still be a 4.
      for (uint32_t x = 0; x < kPixelRowSize; ++x) {
        const uint8_t expected = x < count && before[x] == 4 ? 3 : before[x];
        ASSERT_EQ(row[x], expected) << "value " << unsigned{before[x]} << " at " << x << " of " << count;
      }
    }
  }
}

TEST(Geometry, FixesTheLineWidthAndWidensOrCutsTheInput) {
  struct Case {
    uint32_t Width;
    std::vector<std::string> Options;
    unsigned LineBytes;
  };
  // The width is first cut to whole bytes, then widened to a permitted line. At four pixels per
  // byte, 130 gives 32 bytes and loses two columns; 132 gives 33, widened to 40; 164 gives 41,
  // widened to 48; 196 gives 49, which stays. With -h, -r or both, a byte covers eight pixels of
  // the input, so 519 gives 64 bytes and loses seven columns.
  const Case cases[] = {
      {1, {}, 32},   {3, {}, 32},   {100, {}, 32}, {128, {}, 32},       {130, {}, 32},
      {132, {}, 40}, {164, {}, 48}, {196, {}, 49}, {199, {}, 49},       {515, {}, 128},
      {320, {"-h"}, 40}, {320, {"-r"}, 40}, {519, {"-r"}, 64}, {519, {"-h", "-r"}, 64},
  };
  for (const Case& c : cases) {
    const uint32_t height = 3;
    const MemoryRun conversion = ConvertInMemory(PlainBmp(c.Width, height, 8, DistinctPalette(4), {}), "pic.bmp", c.Options);
    EXPECT_EQ(conversion.Result.ExitStatus, 0) << c.Width << conversion.Result.Err;
    EXPECT_EQ(conversion.Result.Out, SizeReport(c.LineBytes, height)) << c.Width;
    // Four trailer bytes follow the lines. The .inv file grows with the line width but not with
    // the height, and the .col file has a fixed size: a width of 132 gives 124, 1200 and 1280
    // bytes.
    EXPECT_EQ(conversion.File("pic.mic").size(), c.LineBytes * height + 4) << c.Width;
    EXPECT_EQ(conversion.File("pic.col").size(), 1280u);
    EXPECT_EQ(conversion.File("pic.inv").size(), c.LineBytes * 30u);
  }
}

TEST(Geometry, WidensWithWhiteAndKeepsTheColumnsThatRemain) {
  // Palette: 0 black, 1 white, 2 red, 3 blue; white is value 1, so added columns pack as 01.
  const std::vector<PaletteEntry> palette = {Entry(0x000000), Entry(0xFFFFFF), Entry(0xFF0000), Entry(0x0000FF)};
  std::vector<uint8_t> values(130, 2);
  values[0] = 3;
  const MemoryRun wide = ConvertInMemory(PlainBmp(130, 1, 8, palette, values));
  const auto mic = wide.File("pic.mic");
  ASSERT_EQ(mic.size(), 36u);
  EXPECT_EQ(mic[0], 0xEA);   // 3, 2, 2, 2
  EXPECT_EQ(mic[31], 0xAA);  // pixels 124..127; 128 and 129 are cut

  // Six pixels end in the middle of the second byte, so the white columns must start there, not at
  // the next whole byte. They run on to column 127, which makes the last byte 01 01 01 01.
  const MemoryRun narrow = ConvertInMemory(PlainBmp(6, 1, 8, palette, {2, 2, 2, 2, 0, 2}));
  const auto small = narrow.File("pic.mic");
  EXPECT_EQ(small[0], 0xAA);
  EXPECT_EQ(small[1], 0x25);  // 0, 2, then white 1, 1
  EXPECT_EQ(small[31], 0x55);
}

TEST(Geometry, HeightZeroGivesTheTrailerAlone) {
  const MemoryRun conversion = ConvertInMemory(PlainBmp(128, 0, 8, DistinctPalette(4), {}));
  EXPECT_EQ(conversion.Result.ExitStatus, 0) << conversion.Result.Err;
  EXPECT_EQ(conversion.Result.Out, SizeReport(32, 0));
  EXPECT_EQ(conversion.File("pic.mic").size(), 4u);
  // The .col file keeps its full length even when there are no lines.
  EXPECT_EQ(conversion.File("pic.col"), std::vector<uint8_t>(1280, 0));
}

TEST(Geometry, RefusesPicturesTooLargeToConvert) {
  struct Case {
    uint32_t Width;
    uint32_t Height;
    std::vector<std::string> Options;
  };
  // Each limit is passed by the smallest step that counts: 515 pixels still fit in 128 bytes, but
  // 516 need 129. With -r or -h, 519 pixels fit in 64 bytes and 520 need 65. The third case is
  // refused for its height alone.
  const Case cases[] = {{516, 1, {}}, {1024, 1, {}}, {128, 257, {}}, {520, 1, {"-r"}}, {520, 1, {"-h"}},
                        {100000, 1, {}}};
  for (const Case& c : cases) {
    const MemoryRun conversion = ConvertInMemory(PlainBmp(c.Width, c.Height, 8, DistinctPalette(4), {}), "pic.bmp", c.Options);
    EXPECT_EQ(conversion.Result.ExitStatus, 1) << c.Width;
    EXPECT_EQ(conversion.Result.Out, "");
    EXPECT_TRUE(conversion.Result.Err.starts_with("Exception EPictureTooLarge in module vexlume at "))
        << conversion.Result.Err;
    // The message gives the size of the picture as it came in, such as 516 x 1, not the size of
    // the packed line.
    EXPECT_NE(conversion.Result.Err.find(std::to_string(c.Width) + " x " + std::to_string(c.Height)),
              std::string::npos)
        << conversion.Result.Err;
    // The input is still the sole file, so the refusal comes before any output is created.
    EXPECT_EQ(conversion.Files.size(), 1u);
  }
}

TEST(Conversion, PacksAFourBitPictureHighNibbleFirst) {
  // Four different values show the nibble order: taken low nibble first, they would pack as 11 10
  // 00 01, or 0xE1.
  const MemoryRun conversion = ConvertInMemory(PlainBmp(4, 1, 4, DistinctPalette(16), {2, 15, 1, 0}));
  EXPECT_EQ(conversion.Result.ExitStatus, 0) << conversion.Result.Err;
  EXPECT_EQ(conversion.File("pic.mic")[0], 0xB4);  // 10 11 01 00
}

TEST(Conversion, WritesLinesFromTheTopThenTheTrailer) {
  std::vector<uint8_t> values(128 * 3, 0);
  for (unsigned x = 0; x < 4; ++x) {
    values[x] = 1;            // line 0 starts 01 01 01 01
    values[128 * 2 + x] = 2;  // line 2 starts 10 10 10 10
  }
  const std::vector<PaletteEntry> palette = {Entry(0x000000), Entry(0xFFFFFF), Entry(0xFFFF00), Entry(0x808080)};
  const MemoryRun conversion = ConvertInMemory(PlainBmp(128, 3, 8, palette, values));
  const auto mic = conversion.File("pic.mic");
  ASSERT_EQ(mic.size(), 32u * 3 + 4);
  EXPECT_EQ(mic[0], 0x55);
  EXPECT_EQ(mic[32], 0x00);
  EXPECT_EQ(mic[64], 0xAA);
  // Black 0, white 15 → 14, yellow 237 → 236, 808080 → 6.
  EXPECT_EQ(std::vector<uint8_t>(mic.end() - 4, mic.end()), (std::vector<uint8_t>{0, 14, 236, 6}));
  EXPECT_EQ(conversion.File("pic.col"), std::vector<uint8_t>(1280, 0));
  EXPECT_EQ(conversion.File("pic.inv"), std::vector<uint8_t>(960, 0));

  const MemoryRun oneBit = ConvertInMemory(PlainBmp(128, 3, 8, palette, values), "pic.bmp", {"-h"});
  const auto mono = oneBit.File("pic.mic");
  // With -h the same palette gives a different trailer: these bytes are not the four even indexes
  // of the two-bit form.
  EXPECT_EQ(std::vector<uint8_t>(mono.end() - 4, mono.end()), (std::vector<uint8_t>{0, 0, 15, 0}));
  // Pixels 1, 1, 1, 1, 0, 0, 0, 0 at one bit each.
  EXPECT_EQ(mono[0], 0xF0);
}

TEST(Conversion, MatchesTheTrailerAgainstALoadedPalette) {
  MemoryFileSystem files;
  std::vector<uint8_t> pal(768, 0);
  pal[3 * 9] = pal[3 * 9 + 1] = pal[3 * 9 + 2] = 0xFF;  // white only at entry 9
  files.Files["t.pal"] = pal;
  // White matches entry 9, and clearing the low bit makes that 8, an entry which is itself black.
  // FEFEFE and 010101 are not in the palette and go to the nearest colour, so they share the
  // results of white and black.
  files.Files["pic.bmp"] = PlainBmp(4, 1, 8, {Entry(0xFFFFFF), Entry(0xFEFEFE), Entry(0), Entry(0x010101)}, {});
  const auto result = RunVexlumeOn(files, {"pic.bmp", "-p", "t.pal"});
  // Must end the test on failure, since taking the last four bytes below needs a file that was
  // written.
  ASSERT_EQ(result.ExitStatus, 0) << result.Err;
  const auto& mic = files.Files["pic.mic"];
  EXPECT_EQ(std::vector<uint8_t>(mic.end() - 4, mic.end()), (std::vector<uint8_t>{8, 8, 0, 0}));
}

TEST(PixelSize, StopsBeforeAnyFileForPicturesOfOtherPixelSizes) {
  struct Case {
    int InputBits;
    int MapBits;
  };
  // A MapBits of 0 means no colour map. Either picture is enough to stop the run: in {8, 24} the
  // map alone is unsuitable, in {24, 8} the input alone.
  for (const Case c : {Case{24, 0}, Case{1, 0}, Case{8, 24}, Case{24, 8}, Case{4, 1}}) {
    MemoryFileSystem files;
    files.Files["pic.bmp"] = PlainBmp(8, 1, c.InputBits, DistinctPalette(2), {});
    std::vector<std::string> line = {"pic.bmp"};
    if (c.MapBits) {
      // The map has no extension, yet it is read: in {8, 24} the message can come from nothing
      // else. The extension rule is for the input.
      files.Files["map"] = PlainBmp(5, 1, c.MapBits, DistinctPalette(2), {});
      line.insert(line.end(), {"-c", "map"});
    }
    const auto result = RunVexlumeOn(files, line);
    EXPECT_EQ(result.Out, "Only 4,8 bits per Pixel !\r\n") << c.InputBits << " " << c.MapBits;
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(files.Files.size(), c.MapBits ? 2u : 1u);
  }
}

TEST(PixelSize, ABrokenColourMapFailsEvenWhenTheInputHasTheWrongPixelSize) {
  MemoryFileSystem files;
  files.Files["pic.bmp"] = PlainBmp(8, 1, 24, {}, {});
  // Has the bitmap signature but ends inside the header. That this is reported, and not the 24-bit
  // input, shows that the map is read before the pixel sizes are judged.
  files.Files["map.bmp"] = {'B', 'M', 0, 0};
  const auto result = RunVexlumeOn(files, {"pic.bmp", "-c", "map.bmp"});
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, FailureReport("EInvalidGraphic", "vexlume", "Bitmap image is not valid: \"map.bmp\""));
}

TEST(InputNames, OnlyPngAndBmpExtensionsAreConverted) {
  // The content is a good bitmap each time, so the name alone decides. The .bmp does not count
  // when another extension follows it or when it belongs to a directory.
  for (const std::string name : {"pic.gif", "pic", "pic.bmp.txt", "pic.bmp/x"}) {
    MemoryFileSystem files;
    files.Files[name] = PlainBmp(8, 1, 8, DistinctPalette(4), {});
    const auto result = RunVexlumeOn(files, {name});
    EXPECT_EQ(result.ExitStatus, 2) << name;
    EXPECT_TRUE(result.Out.starts_with("CELLTINT v1.8\r\n")) << name;
    EXPECT_EQ(files.Files.size(), 1u);
  }
  for (const std::string name : {"pic.Bmp", "PIC.BMP"}) {
    MemoryFileSystem files;
    files.Files[name] = PlainBmp(8, 1, 8, DistinctPalette(4), {});
    EXPECT_EQ(RunVexlumeOn(files, {name}).ExitStatus, 0) << name;
  }
}

}  // namespace
}  // namespace vexlume::test
