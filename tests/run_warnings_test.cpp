// Warnings: what the run cannot give as the user meant goes to standard error, and the run still
// converts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/memory_files.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

std::vector<uint8_t> ValuesModulo(uint32_t width, uint32_t height, unsigned modulo) {
  std::vector<uint8_t> values(size_t{width} * height);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i % width % modulo);
  return values;
}

TEST(Warnings, CountThePixelsWhoseValuesLoseBits) {
  struct Case {
    unsigned Modulo;
    std::vector<std::string> Options;
    std::string Warning;
  };
  // Two 128-pixel lines of the values 0..7 (or 0..3) over and over; only the picture's own columns
  // count, with -r only the pixels that reach the file, and a 4 reaches it as the 3 it is folded into.
  const Case cases[] = {
      {8, {}, "96 pixels of the picture have values above 3; only the low two bits are kept"},
      {8, {"-r"}, "32 pixels of the picture have values above 3; only the low two bits are kept"},
      {8, {"-h"}, "192 pixels of the picture have values above 1; only the low bit is kept"},
      {8, {"-h", "-r"}, "192 pixels of the picture have values above 1; only the low bit is kept"},
      {4, {}, ""},
      {2, {"-h"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Options) + " values below " + std::to_string(c.Modulo));
    const MemoryRun conversion =
        ConvertInMemory(PlainBmp(128, 2, 8, DistinctPalette(8), ValuesModulo(128, 2, c.Modulo)), "pic.bmp", c.Options);
    EXPECT_EQ(conversion.Result.ExitStatus, 0);
    EXPECT_EQ(conversion.Result.Err, c.Warning.empty() ? "" : "Warning: " + c.Warning + "\r\n");
    EXPECT_TRUE(conversion.Result.Out.starts_with("Width: "));
    EXPECT_EQ(std::count(conversion.Result.Out.begin(), conversion.Result.Out.end(), '\n'), 2);
  }
}

TEST(Warnings, CountThePixelsAndLinesThatMatchNoRegisterAndTheMissingRowsOfTheMap) {
  // Three lines of the values 0..7; the map gives line 0 the colours of 0..3, line 1 those of 4..7,
  // and has no row for line 2.
  const std::vector<PaletteEntry> palette = DistinctPalette(8);
  MemoryFileSystem files;
  files.Files["pic.bmp"] = PlainBmp(128, 3, 8, palette, ValuesModulo(128, 3, 8));
  files.Files["map.bmp"] = PlainBmp(4, 2, 8, palette, {0, 1, 2, 3, 4, 5, 6, 7});
  const auto result = RunVexlumeOn(files, {"pic.bmp", "-c", "map.bmp"});
  EXPECT_EQ(result.ExitStatus, 0);
  EXPECT_EQ(result.Out, SizeReport(32, 3));
  EXPECT_EQ(result.Err,
            "Warning: 256 pixels on 3 lines match no register colour of their line; they keep their own values\r\n"
            "Warning: the colour map has 2 rows for the picture's 3 lines; lines 2 to 2 have no register colours\r\n");

  // A map wider than four columns gives five registers: the colours of 0..4 on every line.
  files.Files["map.bmp"] = PlainBmp(8, 3, 8, palette, ValuesModulo(8, 3, 8));
  const auto fiveRegisters = RunVexlumeOn(files, {"pic.bmp", "-c", "map.bmp"});
  EXPECT_EQ(fiveRegisters.ExitStatus, 0);
  EXPECT_EQ(fiveRegisters.Err, "Warning: 144 pixels on 3 lines match no register colour of their line; they keep "
                               "their own values\r\n");

  files.Files["pic.bmp"] = PlainBmp(128, 3, 8, palette, ValuesModulo(128, 3, 5));
  EXPECT_EQ(RunVexlumeOn(files, {"pic.bmp", "-c", "map.bmp"}).Err, "");
}

// The count is the same however many pixel values share the register colours: a line matching a few
// values is counted one way, one matching many another.
TEST(Warnings, CountTheUnmatchedPixelsHoweverManyValuesShareAColour) {
  struct Case {
    unsigned Entries;  // entry v has the colour of v % 8
    std::vector<std::string> Options;
    unsigned Unmatched;
  };
  // Three lines of the values 0..127, matched against the colours of 0..3: half of the pixels match,
  // with -r half of those that reach the file.
  const Case cases[] = {{8, {}, 192}, {256, {}, 192}, {8, {"-r"}, 96}, {256, {"-r"}, 96}};
  const std::vector<PaletteEntry> colours = DistinctPalette(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Options) + " entries " + std::to_string(c.Entries));
    std::vector<PaletteEntry> palette;
    for (unsigned v = 0; v < c.Entries; ++v) palette.push_back(colours[v % 8]);
    MemoryFileSystem files;
    files.Files["pic.bmp"] = PlainBmp(128, 3, 8, palette, ValuesModulo(128, 3, c.Entries == 8 ? 8 : 128));
    files.Files["map.bmp"] = PlainBmp(4, 3, 8, palette, ValuesModulo(4, 3, 4));
    std::vector<std::string> arguments = {"pic.bmp", "-c", "map.bmp"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    const auto result = RunVexlumeOn(files, arguments);
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Err, "Warning: " + std::to_string(c.Unmatched) +
                              " pixels on 3 lines match no register colour of their line; they keep their own values\r\n");
  }
}

}  // namespace
}  // namespace vexlume::test
