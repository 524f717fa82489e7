#include "convert/convert_image.h"

#include <gtest/gtest.h>

#include <numeric>

#include "convert/line_packing.h"
#include "io/memory_files.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"
#include "app/failure_report.h"

namespace vexlume {
namespace {

using test::DistinctPalette;
using test::PlainBmp;
using test::Entry;
using test::RunVexlumeOn;

std::array<uint8_t, kPixelRowSize> Row(const std::vector<uint8_t>& values) {
  std::array<uint8_t, kPixelRowSize> row{};
  std::copy(values.begin(), values.end(), row.begin());
  return row;
}

uint8_t FirstPackedByte(const std::vector<uint8_t>& values, Packing packing) {
  auto row = Row(values);
  FoldFourIntoThree(row, kPixelRowSize);
  uint8_t line[32];
  PackLine(row, 32, packing, line);
  return line[0];
}

TEST(PackLine, PacksTheFirstPixelIntoTheHighBits) {
  struct Case {
    std::vector<uint8_t> values;
    Packing packing;
    uint8_t byte;
  };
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
    EXPECT_EQ(FirstPackedByte(c.values, c.packing), c.byte) << ::testing::PrintToString(c.values);
}

TEST(PackLine, FillsExactlyLineBytesBytes) {
  std::array<uint8_t, kPixelRowSize> row{};
  std::iota(row.begin(), row.end(), 0);
  uint8_t line[130];
  std::fill(std::begin(line), std::end(line), 0xAB);
  PackLine(row, 128, Packing::TwoBits, line);
  EXPECT_EQ(line[127], 0x1B);  // pixels 508..511 = 0, 1, 2, 3 in their low bits
  EXPECT_EQ(line[128], 0xAB);
}

struct Conversion {
  test::RunResult result;
  MemoryFileSystem files;
  std::vector<uint8_t> File(const std::string& name) const {
    auto found = files.files.find(name);
    return found == files.files.end() ? std::vector<uint8_t>() : found->second;
  }
  bool Has(const std::string& name) const { return files.files.count(name) != 0; }
};

Conversion Convert(std::vector<uint8_t> picture, std::vector<std::string> options = {},
                   const std::string& name = "pic.bmp") {
  Conversion conversion;
  conversion.files.files[name] = std::move(picture);
  options.insert(options.begin(), name);
  conversion.result = RunVexlumeOn(conversion.files, options);
  return conversion;
}

std::string ReportLines(unsigned lineBytes, unsigned height) {
  return "Width: " + std::to_string(lineBytes) + " bytes\r\nHeight: " + std::to_string(height) + " lines\r\n";
}

TEST(Geometry, FixesTheLineWidthAndWidensOrCutsTheInput) {
  struct Case {
    uint32_t width;
    std::vector<std::string> options;
    unsigned lineBytes;
  };
  const Case cases[] = {
      {1, {}, 32},   {3, {}, 32},   {100, {}, 32}, {128, {}, 32},       {130, {}, 32},
      {132, {}, 40}, {164, {}, 48}, {196, {}, 49}, {199, {}, 49},       {515, {}, 128},
      {320, {"-h"}, 40}, {320, {"-r"}, 40}, {519, {"-r"}, 64}, {519, {"-h", "-r"}, 64},
  };
  for (const Case& c : cases) {
    const uint32_t height = 3;
    const Conversion conversion = Convert(PlainBmp(c.width, height, 8, DistinctPalette(4), {}), c.options);
    EXPECT_EQ(conversion.result.exitStatus, 0) << c.width << conversion.result.err;
    EXPECT_EQ(conversion.result.out, ReportLines(c.lineBytes, height)) << c.width;
    EXPECT_EQ(conversion.File("pic.mic").size(), c.lineBytes * height + 4) << c.width;
    EXPECT_EQ(conversion.File("pic.col").size(), 1280u);
    EXPECT_EQ(conversion.File("pic.inv").size(), c.lineBytes * 30u);
  }
}

TEST(Geometry, WidensWithWhiteAndKeepsTheColumnsThatRemain) {
  // Palette: 0 black, 1 white, 2 red, 3 blue; white is value 1, so added columns pack as 01.
  const std::vector<PaletteEntry> palette = {Entry(0x000000), Entry(0xFFFFFF), Entry(0xFF0000), Entry(0x0000FF)};
  std::vector<uint8_t> values(130, 2);
  values[0] = 3;
  const Conversion wide = Convert(PlainBmp(130, 1, 8, palette, values));
  const auto mic = wide.File("pic.mic");
  ASSERT_EQ(mic.size(), 36u);
  EXPECT_EQ(mic[0], 0xEA);   // 3, 2, 2, 2
  EXPECT_EQ(mic[31], 0xAA);  // pixels 124..127; 128 and 129 are cut

  const Conversion narrow = Convert(PlainBmp(6, 1, 8, palette, {2, 2, 2, 2, 0, 2}));
  const auto small = narrow.File("pic.mic");
  EXPECT_EQ(small[0], 0xAA);
  EXPECT_EQ(small[1], 0x25);  // 0, 2, then white 1, 1
  EXPECT_EQ(small[31], 0x55);
}

TEST(Geometry, HeightZeroGivesTheTrailerAlone) {
  const Conversion conversion = Convert(PlainBmp(128, 0, 8, DistinctPalette(4), {}));
  EXPECT_EQ(conversion.result.exitStatus, 0) << conversion.result.err;
  EXPECT_EQ(conversion.result.out, ReportLines(32, 0));
  EXPECT_EQ(conversion.File("pic.mic").size(), 4u);
  EXPECT_EQ(conversion.File("pic.col"), std::vector<uint8_t>(1280, 0));
}

TEST(Geometry, RefusesPicturesTooLargeToConvert) {
  struct Case {
    uint32_t width;
    uint32_t height;
    std::vector<std::string> options;
  };
  const Case cases[] = {{516, 1, {}}, {1024, 1, {}}, {128, 257, {}}, {520, 1, {"-r"}}, {520, 1, {"-h"}},
                        {100000, 1, {}}};
  for (const Case& c : cases) {
    const Conversion conversion = Convert(PlainBmp(c.width, c.height, 8, DistinctPalette(4), {}), c.options);
    EXPECT_EQ(conversion.result.exitStatus, 1) << c.width;
    EXPECT_EQ(conversion.result.out, "");
    EXPECT_TRUE(conversion.result.err.starts_with("Exception EPictureTooLarge in module vexlume at "))
        << conversion.result.err;
    EXPECT_NE(conversion.result.err.find(std::to_string(c.width) + " x " + std::to_string(c.height)),
              std::string::npos)
        << conversion.result.err;
    EXPECT_EQ(conversion.files.files.size(), 1u);
  }
}

TEST(Conversion, PacksAFourBitPictureHighNibbleFirst) {
  const Conversion conversion = Convert(PlainBmp(4, 1, 4, DistinctPalette(16), {2, 15, 1, 0}));
  EXPECT_EQ(conversion.result.exitStatus, 0) << conversion.result.err;
  EXPECT_EQ(conversion.File("pic.mic")[0], 0xB4);  // 10 11 01 00
}

TEST(Conversion, WritesLinesFromTheTopThenTheTrailer) {
  std::vector<uint8_t> values(128 * 3, 0);
  for (unsigned x = 0; x < 4; ++x) {
    values[x] = 1;            // line 0 starts 01 01 01 01
    values[128 * 2 + x] = 2;  // line 2 starts 10 10 10 10
  }
  const std::vector<PaletteEntry> palette = {Entry(0x000000), Entry(0xFFFFFF), Entry(0xFFFF00), Entry(0x808080)};
  const Conversion conversion = Convert(PlainBmp(128, 3, 8, palette, values));
  const auto mic = conversion.File("pic.mic");
  ASSERT_EQ(mic.size(), 32u * 3 + 4);
  EXPECT_EQ(mic[0], 0x55);
  EXPECT_EQ(mic[32], 0x00);
  EXPECT_EQ(mic[64], 0xAA);
  // Black 0, white 15 → 14, yellow 237 → 236, 808080 → 6.
  EXPECT_EQ(std::vector<uint8_t>(mic.end() - 4, mic.end()), (std::vector<uint8_t>{0, 14, 236, 6}));
  EXPECT_EQ(conversion.File("pic.col"), std::vector<uint8_t>(1280, 0));
  EXPECT_EQ(conversion.File("pic.inv"), std::vector<uint8_t>(960, 0));

  const Conversion oneBit = Convert(PlainBmp(128, 3, 8, palette, values), {"-h"});
  const auto mono = oneBit.File("pic.mic");
  EXPECT_EQ(std::vector<uint8_t>(mono.end() - 4, mono.end()), (std::vector<uint8_t>{0, 0, 15, 0}));
  EXPECT_EQ(mono[0], 0xF0);
}

TEST(Conversion, MatchesTheTrailerAgainstALoadedPalette) {
  MemoryFileSystem files;
  std::vector<uint8_t> pal(768, 0);
  pal[3 * 9] = pal[3 * 9 + 1] = pal[3 * 9 + 2] = 0xFF;  // white only at entry 9
  files.files["t.pal"] = pal;
  files.files["pic.bmp"] = PlainBmp(4, 1, 8, {Entry(0xFFFFFF), Entry(0xFEFEFE), Entry(0), Entry(0x010101)}, {});
  const auto result = RunVexlumeOn(files, {"pic.bmp", "-p", "t.pal"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const auto& mic = files.files["pic.mic"];
  EXPECT_EQ(std::vector<uint8_t>(mic.end() - 4, mic.end()), (std::vector<uint8_t>{8, 8, 0, 0}));
}

TEST(OutputNames, ShareTheStemOfTheBitmapFile) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {{"pic.bmp"}, {"pic.mic", "pic.col", "pic.inv"}},
      {{"pic.bmp", "pic"}, {"pic", "pic.col", "pic.inv"}},
      {{"pic.bmp", "pic.x.mic"}, {"pic.x.mic", "pic.x.col", "pic.x.inv"}},
      {{"pic.bmp", "work.old/pic"}, {"work.old/pic", "work.old/pic.col", "work.old/pic.inv"}},
      {{"pic.bmp", "OUT.DAT"}, {"OUT.DAT", "OUT.col", "OUT.inv"}},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.files["pic.bmp"] = PlainBmp(8, 2, 8, DistinctPalette(4), {});
    const auto result = RunVexlumeOn(files, c.arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(files.files.size(), 4u);
    for (const auto& name : c.outputs) EXPECT_TRUE(files.files.count(name)) << name;
  }
}

TEST(OutputNames, AnExistingFileIsReplacedNotAppendedTo) {
  MemoryFileSystem files;
  files.files["pic.bmp"] = PlainBmp(8, 2, 8, DistinctPalette(4), {});
  files.files["pic.mic"] = std::vector<uint8_t>(5000, 0xEE);
  files.files["pic.inv"] = std::vector<uint8_t>(5000, 0xEE);
  ASSERT_EQ(RunVexlumeOn(files, {"pic.bmp"}).exitStatus, 0);
  EXPECT_EQ(files.files["pic.mic"].size(), 68u);
  EXPECT_EQ(files.files["pic.inv"], std::vector<uint8_t>(960, 0));
}

TEST(OutputNames, RefusesToOverwriteAFileThatTheRunReads) {
  const std::vector<std::vector<std::string>> lines = {
      {"pic.bmp", "pic.bmp"},
      {"pic.bmp", "-p", "pic.col"},
      {"pic.bmp", "map.inv", "-c", "map.inv"},  // map.inv is read as a BMP colour map
      {"pic.bmp", "map.mic", "-c", "map.inv"},
  };
  for (const auto& line : lines) {
    MemoryFileSystem files;
    files.files["pic.bmp"] = PlainBmp(8, 2, 8, DistinctPalette(4), {});
    files.files["pic.col"] = std::vector<uint8_t>(768, 0);
    files.files["map.inv"] = PlainBmp(4, 2, 8, DistinctPalette(4), {});
    const auto before = files.files;
    const auto result = RunVexlumeOn(files, line);
    EXPECT_EQ(result.exitStatus, 1) << ::testing::PrintToString(line);
    EXPECT_TRUE(result.err.starts_with("Exception EInOutError")) << result.err;
    EXPECT_NE(result.err.find("would be overwritten"), std::string::npos) << result.err;
    EXPECT_EQ(files.files, before) << ::testing::PrintToString(line);
  }
}

// A run writes its three files under temporary names and moves them onto theirs only when all three
// are complete: whichever write fails, every file holds what it held before and no temporary is left.
TEST(StagedOutputs, AFailureAtAnyWriteChangesNoFileAndLeavesNoTemporary) {
  for (const bool earlierOutputs : {false, true}) {
    for (size_t failing = 0; failing < 3; ++failing) {
      MemoryFileSystem files;
      files.files["pic.bmp"] = PlainBmp(128, 3, 8, DistinctPalette(4), {});
      if (earlierOutputs)
        for (const char* name : {"pic.mic", "pic.col", "pic.inv"}) files.files[name] = {'o', 'l', 'd'};
      const auto before = files.files;
      files.failingWrite = failing;
      const auto result = RunVexlumeOn(files, {"pic.bmp", "-h"});
      const std::string failed = failing == 0 ? "pic.mic" : failing == 1 ? "pic.col" : "pic.inv";
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, FailureReport("EInOutError", "vexlume", "Disk full: \"" + failed + "\""));
      EXPECT_EQ(files.files, before) << "write " << failing << (earlierOutputs ? " over earlier outputs" : "");
    }
  }
}

TEST(StagedOutputs, AFullDiskPartWayThroughAWriteChangesNoFile) {
  for (const size_t capacity : {size_t{40}, size_t{100 + 600}, size_t{100 + 1280 + 10}}) {
    MemoryFileSystem files;
    files.files["pic.bmp"] = PlainBmp(128, 3, 8, DistinctPalette(4), {});
    files.files["pic.mic"] = {'o', 'l', 'd'};
    const auto before = files.files;
    files.writeCapacity = capacity;
    const auto result = RunVexlumeOn(files, {"pic.bmp"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, ReportLines(32, 3));
    EXPECT_TRUE(result.err.starts_with("Exception EInOutError")) << result.err;
    EXPECT_EQ(files.files, before) << capacity;
  }
}

TEST(StagedOutputs, ReplaceFilesKeepingTheirPermissions) {
  MemoryFileSystem files;
  files.files["pic.bmp"] = PlainBmp(128, 3, 8, DistinctPalette(4), {});
  files.files["pic.col"] = {'o', 'l', 'd'};
  files.permissions["pic.col"] = 0600;
  const auto result = RunVexlumeOn(files, {"pic.bmp"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(files.files.size(), 4u);
  EXPECT_EQ(files.files["pic.col"].size(), 1280u);
  EXPECT_EQ(files.PermissionsOf("pic.col"), 0600u);
  EXPECT_EQ(files.PermissionsOf("pic.mic"), MemoryFileSystem::kNewFilePermissions);
}

// Where no temporary can be made, the files are written directly, as far as they get.
TEST(StagedOutputs, WithoutRoomForATemporaryTheFilesAreWrittenDirectly) {
  MemoryFileSystem files;
  files.files["pic.bmp"] = PlainBmp(128, 3, 8, DistinctPalette(4), {});
  files.temporariesAllowed = false;
  files.failingWrite = 1;
  const auto result = RunVexlumeOn(files, {"pic.bmp"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(files.files["pic.mic"].size(), 32u * 3 + 4);
  EXPECT_EQ(files.files.size(), 3u);  // the input, the bitmap file and the empty register-table file
}

TEST(Failures, AnOutputNameThatIsADirectoryCannotBeCreated) {
  MemoryFileSystem files;
  files.files["pic.bmp"] = PlainBmp(8, 1, 8, DistinctPalette(4), {});
  files.directories.insert("pic.col");
  const auto result = RunVexlumeOn(files, {"pic.bmp"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, FailureReport("EInOutError", "vexlume", "File access denied: \"pic.col\""));
  EXPECT_EQ(files.files.size(), 1u);
}

TEST(PixelSize, StopsBeforeAnyFileForPicturesOfOtherPixelSizes) {
  struct Case {
    int inputBits;
    int mapBits;
  };
  for (const Case c : {Case{24, 0}, Case{1, 0}, Case{8, 24}, Case{24, 8}, Case{4, 1}}) {
    MemoryFileSystem files;
    files.files["pic.bmp"] = PlainBmp(8, 1, c.inputBits, DistinctPalette(2), {});
    std::vector<std::string> line = {"pic.bmp"};
    if (c.mapBits) {
      files.files["map"] = PlainBmp(5, 1, c.mapBits, DistinctPalette(2), {});
      line.insert(line.end(), {"-c", "map"});
    }
    const auto result = RunVexlumeOn(files, line);
    EXPECT_EQ(result.out, "Only 4,8 bits per Pixel !\r\n") << c.inputBits << " " << c.mapBits;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(files.files.size(), c.mapBits ? 2u : 1u);
  }
}

TEST(PixelSize, ABrokenColourMapFailsEvenWhenTheInputHasTheWrongPixelSize) {
  MemoryFileSystem files;
  files.files["pic.bmp"] = PlainBmp(8, 1, 24, {}, {});
  files.files["map.bmp"] = {'B', 'M', 0, 0};
  const auto result = RunVexlumeOn(files, {"pic.bmp", "-c", "map.bmp"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, FailureReport("EInvalidGraphic", "vexlume", "Bitmap image is not valid: \"map.bmp\""));
}

TEST(InputNames, OnlyPngAndBmpExtensionsAreConverted) {
  for (const std::string name : {"pic.gif", "pic", "pic.bmp.txt", "pic.bmp/x"}) {
    MemoryFileSystem files;
    files.files[name] = PlainBmp(8, 1, 8, DistinctPalette(4), {});
    const auto result = RunVexlumeOn(files, {name});
    EXPECT_EQ(result.exitStatus, 2) << name;
    EXPECT_TRUE(result.out.starts_with("CELLTINT v1.8\r\n")) << name;
    EXPECT_EQ(files.files.size(), 1u);
  }
  for (const std::string name : {"pic.Bmp", "PIC.BMP"}) {
    MemoryFileSystem files;
    files.files[name] = PlainBmp(8, 1, 8, DistinctPalette(4), {});
    EXPECT_EQ(RunVexlumeOn(files, {name}).exitStatus, 0) << name;
  }
}

// --- Warnings: what the run cannot give as the user meant goes to standard error ---

std::vector<uint8_t> ValuesModulo(uint32_t width, uint32_t height, unsigned modulo) {
  std::vector<uint8_t> values(size_t{width} * height);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i % width % modulo);
  return values;
}

TEST(Warnings, CountThePixelsWhoseValuesLoseBits) {
  struct Case {
    unsigned modulo;
    std::vector<std::string> options;
    std::string warning;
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
    SCOPED_TRACE(::testing::PrintToString(c.options) + " values below " + std::to_string(c.modulo));
    const Conversion conversion = Convert(PlainBmp(128, 2, 8, DistinctPalette(8), ValuesModulo(128, 2, c.modulo)),
                                          c.options);
    EXPECT_EQ(conversion.result.exitStatus, 0);
    EXPECT_EQ(conversion.result.err, c.warning.empty() ? "" : "Warning: " + c.warning + "\r\n");
    EXPECT_TRUE(conversion.result.out.starts_with("Width: "));
    EXPECT_EQ(std::count(conversion.result.out.begin(), conversion.result.out.end(), '\n'), 2);
  }
}

TEST(Warnings, CountThePixelsAndLinesThatMatchNoRegisterAndTheMissingRowsOfTheMap) {
  // Three lines of the values 0..7; the map gives line 0 the colours of 0..3, line 1 those of 4..7,
  // and has no row for line 2.
  const std::vector<PaletteEntry> palette = DistinctPalette(8);
  MemoryFileSystem files;
  files.files["pic.bmp"] = PlainBmp(128, 3, 8, palette, ValuesModulo(128, 3, 8));
  files.files["map.bmp"] = PlainBmp(4, 2, 8, palette, {0, 1, 2, 3, 4, 5, 6, 7});
  const auto result = test::RunVexlumeOn(files, {"pic.bmp", "-c", "map.bmp"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, ReportLines(32, 3));
  EXPECT_EQ(result.err,
            "Warning: 256 pixels on 3 lines match no register colour of their line; they keep their own values\r\n"
            "Warning: the colour map has 2 rows for the picture's 3 lines; lines 2 to 2 have no register colours\r\n");

  // A map wider than four columns gives five registers: the colours of 0..4 on every line.
  files.files["map.bmp"] = PlainBmp(8, 3, 8, palette, ValuesModulo(8, 3, 8));
  const auto fiveRegisters = test::RunVexlumeOn(files, {"pic.bmp", "-c", "map.bmp"});
  EXPECT_EQ(fiveRegisters.exitStatus, 0);
  EXPECT_EQ(fiveRegisters.err, "Warning: 144 pixels on 3 lines match no register colour of their line; they keep "
                               "their own values\r\n");

  files.files["pic.bmp"] = PlainBmp(128, 3, 8, palette, ValuesModulo(128, 3, 5));
  EXPECT_EQ(test::RunVexlumeOn(files, {"pic.bmp", "-c", "map.bmp"}).err, "");
}

}  // namespace
}  // namespace vexlume
