// vexlume-view: how the three files become the picture on the display, the checks of the files and of
// the command line, the PNG it writes, and round trips through vexlume.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "color/palette.h"
#include "image/png_writer.h"
#include "io/failure.h"
#include "io/memory_files.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"
#include "app/failure_report.h"
#include "display/display_files.h"
#include "display/display_render.h"
#include "view/viewer.h"

namespace vexlume {
namespace {

using test::Bytes;
using test::PixelRows;
using test::RunResult;
using test::RunVexlumeOn;

// --- Fixtures ---

// Display files as a conversion leaves them, all zero to begin with.
DisplayFiles BlankFiles(unsigned lineBytes, uint32_t lines) {
  DisplayFiles files;
  files.lineBytes = lineBytes;
  files.lines = lines;
  files.bitmap.assign(size_t{lineBytes} * lines, 0);
  files.cells.assign(size_t{lineBytes} * kCellMapFileBands, 0);
  return files;
}

uint8_t& ByteAt(DisplayFiles& files, uint32_t line, unsigned column) {
  return files.bitmap[size_t{line} * files.lineBytes + column];
}

uint8_t& CellAt(DisplayFiles& files, uint32_t line, unsigned column) {
  return files.cells[size_t{line / kCellLines} * files.lineBytes + column];
}

// Register r of line y gets a colour of its own, never 0.
void FillRegisters(DisplayFiles& files) {
  for (unsigned r = 0; r < kRegisterCount; ++r)
    for (uint32_t y = 0; y < kMaxLines; ++y) files.registers[r * kMaxLines + y] = static_cast<uint8_t>(1 + r * 50 + y % 50);
}

// A picture with every pixel value, every register and some marked cells.
DisplayFiles MixedFiles(unsigned lineBytes, uint32_t lines) {
  DisplayFiles files = BlankFiles(lineBytes, lines);
  uint32_t state = 12345;
  for (uint8_t& byte : files.bitmap) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  files.trailer = {2, 40, 78, 116};
  FillRegisters(files);
  for (size_t i = 0; i < files.cells.size(); i += 3) files.cells[i] = kMarkedCell;
  return files;
}

// Stores the files as stem.mic, stem.col and stem.inv.
void Store(MemoryFileSystem& fs, const DisplayFiles& files, const std::string& stem = "pic") {
  Bytes bitmap = files.bitmap;
  bitmap.insert(bitmap.end(), files.trailer.begin(), files.trailer.end());
  fs.files[stem + ".mic"] = bitmap;
  fs.files[stem + ".col"] = Bytes(files.registers.begin(), files.registers.end());
  fs.files[stem + ".inv"] = files.cells;
}

RunResult RunViewerOn(MemoryFileSystem& files, const std::vector<std::string>& arguments) {
  MemoryConsole console;
  RunResult result;
  result.exitStatus = RunViewer(arguments, "vexlume-view", files, console,
                                [&](std::string_view report) { result.err += report; });
  result.out = console.text;
  return result;
}

std::string ViewReport(FailureKind kind, const std::string& message) {
  return FailureReport(KindName(kind), "vexlume-view", message);
}

std::string SizeLines(unsigned lineBytes, uint32_t lines) {
  return "Width: " + std::to_string(lineBytes) + " bytes\r\nHeight: " + std::to_string(lines) + " lines\r\n";
}

// A written PNG: its colour numbers and palette.
struct DecodedPng {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelRows rows;
  std::vector<ColorValue> palette;
  ColorValue ColorAt(uint32_t x, uint32_t y) const { return palette[rows[y][x]]; }
};

uint32_t BigEndian32(const Bytes& bytes, size_t offset) {
  return uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 | uint32_t{bytes[offset + 2]} << 8 |
         bytes[offset + 3];
}

DecodedPng Decode(const Bytes& png) {
  // The decoder turns every PNG into 8-bit indices, so the header's own fields are checked here.
  const auto header = test::FindPngChunk(png, "IHDR");
  const auto palette = test::FindPngChunk(png, "PLTE");
  EXPECT_TRUE(header && palette);
  if (!header || !palette) return {};
  EXPECT_EQ(png[*header + 16], 8) << "bit depth";
  EXPECT_EQ(png[*header + 17], 3) << "colour type: indexed";
  EXPECT_EQ(BigEndian32(png, *palette), 768u) << "PLTE of 256 entries";

  const IndexedImage image = test::LoadPngBytes(png);
  DecodedPng decoded;
  decoded.width = image.Width();
  decoded.height = image.Height();
  decoded.rows = test::KeptPixels(image);
  for (const PaletteEntry& entry : image.Entries()) decoded.palette.push_back(ColorOf(entry));
  return decoded;
}

std::vector<ColorValue> PaletteColors(const Palette& palette) { return {palette.begin(), palette.end()}; }

PaletteEntry EntryOf(ColorValue color) {
  return PaletteEntry{static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color >> 16), 0};
}

// --- Rendering ---

TEST(ViewRender, WithoutAColourMapTwoBitValuesShowTheTrailerColoursTwiceAsWide) {
  struct Case {
    uint8_t byte;
    std::array<uint8_t, 8> shown;
  };
  const Case cases[] = {
      {0x1B, {10, 10, 20, 20, 30, 30, 40, 40}},
      {0xE4, {40, 40, 30, 30, 20, 20, 10, 10}},
      {0x00, {10, 10, 10, 10, 10, 10, 10, 10}},
      {0xC1, {40, 40, 10, 10, 10, 10, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << int{c.byte});
    DisplayFiles files = BlankFiles(2, 1);
    files.trailer = {10, 20, 30, 40};
    ByteAt(files, 0, 1) = c.byte;
    // Marked cells mean nothing without a colour map.
    files.cells.assign(files.cells.size(), kMarkedCell);
    const DisplayPicture picture = RenderDisplay(files, PixelDepth::TwoBits);
    ASSERT_EQ(picture.width, 16u);
    ASSERT_EQ(picture.height, 1u);
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(picture.At(x, 0), 10) << x;
      EXPECT_EQ(picture.At(8 + x, 0), c.shown[x]) << x;
    }
  }
}

TEST(ViewRender, WithAColourMapValuesShowTheRegistersOfTheirLine) {
  struct Case {
    const char* what;
    uint32_t line;
    unsigned value;
    uint8_t cell;  // in byte column 1 of every band
    unsigned shownRegister;
  };
  const Case cases[] = {
      {"0 in a marked cell", 0, 0, kMarkedCell, 0},
      {"1 in a marked cell", 7, 1, kMarkedCell, 1},
      {"2 in a marked cell", 9, 2, kMarkedCell, 2},
      {"3 in an unmarked cell", 3, 3, 0, 3},
      {"3 in a marked cell", 3, 3, kMarkedCell, 4},
      {"3 in a cell of 1", 3, 3, 1, 3},
      {"3 in a cell of 255", 3, 3, 255, 3},
      {"3 on the last line of the cell map", 239, 3, kMarkedCell, 4},
      {"3 on the first line past the cell map", 240, 3, kMarkedCell, 3},
      {"3 on the last line", 255, 3, kMarkedCell, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayFiles files = BlankFiles(2, 256);
    FillRegisters(files);
    files.trailer = {200, 201, 202, 203};
    ByteAt(files, c.line, 1) = static_cast<uint8_t>(c.value * 0x55);
    for (uint32_t band = 0; band < kCellMapFileBands; ++band) CellAt(files, band * kCellLines, 1) = c.cell;
    const DisplayPicture picture = RenderDisplay(files, PixelDepth::TwoBits);
    ASSERT_EQ(picture.height, 256u);
    for (uint32_t x = 8; x < 16; ++x) EXPECT_EQ(picture.At(x, c.line), files.Register(c.shownRegister, c.line)) << x;
    EXPECT_EQ(picture.At(0, c.line), files.Register(0, c.line));
  }
}

TEST(ViewRender, ACellMarkedByOneLineShowsRegisterFourInTheOtherLinesOfItsBand) {
  DisplayFiles files = BlankFiles(3, 16);
  FillRegisters(files);
  CellAt(files, 2, 1) = kMarkedCell;  // band 0, byte column 1
  for (uint32_t y = 0; y < files.lines; ++y)
    for (unsigned c = 0; c < files.lineBytes; ++c) ByteAt(files, y, c) = 0xFF;
  const DisplayPicture picture = RenderDisplay(files, PixelDepth::TwoBits);
  for (uint32_t y = 0; y < files.lines; ++y)
    for (unsigned c = 0; c < files.lineBytes; ++c) {
      const unsigned shown = (y < 8 && c == 1) ? 4 : 3;
      for (uint32_t x = c * 8; x < c * 8 + 8; ++x)
        ASSERT_EQ(picture.At(x, y), files.Register(shown, y)) << "line " << y << " column " << c;
    }
}

TEST(ViewRender, AnyNonZeroRegisterEntryMeansAColourMap) {
  struct Case {
    std::optional<size_t> nonZero;
    uint8_t shown;
  };
  // Value 0 on line 0 shows register 0 of line 0 (0 here) with a colour map, trailer byte 0 without.
  const Case cases[] = {{std::nullopt, 66}, {0, 9}, {700, 0}, {kRegisterTableBytes - 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nonZero ? std::to_string(*c.nonZero) : "none");
    DisplayFiles files = BlankFiles(1, 1);
    files.trailer = {66, 67, 68, 69};
    if (c.nonZero) files.registers[*c.nonZero] = 9;
    EXPECT_EQ(RenderDisplay(files, PixelDepth::TwoBits).At(0, 0), c.shown);
  }
}

TEST(ViewRender, OneBitPicturesShowTrailerBytesTwoAndThreeFromBitSeven) {
  struct Case {
    uint8_t byte;
    const char* bits;
  };
  const Case cases[] = {{0x80, "10000000"}, {0x01, "00000001"}, {0xB0, "10110000"}, {0xFF, "11111111"}, {0x00, "00000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    DisplayFiles files = BlankFiles(2, 2);
    files.trailer = {1, 2, 14, 90};
    FillRegisters(files);  // a colour map changes nothing in one-bit pictures
    ByteAt(files, 1, 0) = c.byte;
    const DisplayPicture picture = RenderDisplay(files, PixelDepth::OneBit);
    ASSERT_EQ(picture.width, 16u);
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(picture.At(x, 1), c.bits[x] == '1' ? 14 : 90) << x;
    for (uint32_t x = 8; x < 16; ++x) EXPECT_EQ(picture.At(x, 1), 90) << x;
  }
}

// --- The files ---

struct FileCase {
  const char* what;
  std::function<void(MemoryFileSystem&)> change;
  std::vector<std::string> options;
  FailureKind kind;
  std::string message;
};

TEST(ViewFiles, MissingFilesAndSizesThatDoNotFitFailBeforeAnyOutput) {
  // Lines of 2 bytes (a 60-byte cell map), 3 lines (a 10-byte bitmap file).
  const auto resize = [](const char* name, size_t size) {
    return [=](MemoryFileSystem& fs) { fs.files[name].resize(size); };
  };
  const auto erase = [](const char* name) { return [=](MemoryFileSystem& fs) { fs.files.erase(name); }; };
  const std::string notPerLine = ": not 30 bytes for each byte of a line of 1 to 255 bytes";
  const FileCase cases[] = {
      {"no bitmap file", erase("pic.mic"), {}, FailureKind::InOutError, "File not found: \"pic.mic\""},
      {"no register table", erase("pic.col"), {}, FailureKind::InOutError, "File not found: \"pic.col\""},
      {"no cell map and no -w", erase("pic.inv"), {}, FailureKind::InOutError,
       "File not found: \"pic.inv\" (without it, -w must give the line width)"},
      {"cell map of 61 bytes", resize("pic.inv", 61), {}, FailureKind::InvalidFiles,
       "The cell-map file \"pic.inv\" holds 61 bytes" + notPerLine},
      {"empty cell map", resize("pic.inv", 0), {}, FailureKind::InvalidFiles,
       "The cell-map file \"pic.inv\" holds 0 bytes" + notPerLine},
      {"cell map for lines of 256 bytes", resize("pic.inv", 30 * 256), {}, FailureKind::InvalidFiles,
       "The cell-map file \"pic.inv\" holds 7680 bytes" + notPerLine},
      {"-w that disagrees with the cell map", {}, {"-w", "3"}, FailureKind::InvalidFiles,
       "The cell-map file \"pic.inv\" holds 60 bytes, for lines of 2 bytes, but -w gives 3 bytes"},
      {"bitmap file of 11 bytes", resize("pic.mic", 11), {}, FailureKind::InvalidFiles,
       "The bitmap file \"pic.mic\" holds 11 bytes: not whole lines of 2 bytes and the 4 colour bytes"},
      {"bitmap file of 3 bytes", resize("pic.mic", 3), {}, FailureKind::InvalidFiles,
       "The bitmap file \"pic.mic\" holds 3 bytes: not whole lines of 2 bytes and the 4 colour bytes"},
      {"bitmap file against the width of -w", erase("pic.inv"), {"-w", "4"}, FailureKind::InvalidFiles,
       "The bitmap file \"pic.mic\" holds 10 bytes: not whole lines of 4 bytes and the 4 colour bytes"},
      {"bitmap file without lines", resize("pic.mic", 4), {}, FailureKind::InvalidFiles,
       "The bitmap file \"pic.mic\" holds 4 bytes: no line of 2 bytes before the 4 colour bytes"},
      {"bitmap file of 257 lines", resize("pic.mic", 4 + 2 * 257), {}, FailureKind::InvalidFiles,
       "The bitmap file \"pic.mic\" holds 518 bytes: 257 lines of 2 bytes, more than the 256 that the register "
       "tables hold"},
      {"register table of 1279 bytes", resize("pic.col", 1279), {}, FailureKind::InvalidFiles,
       "The register-table file \"pic.col\" holds 1279 bytes instead of 1280"},
      {"register table of 1281 bytes", resize("pic.col", 1281), {}, FailureKind::InvalidFiles,
       "The register-table file \"pic.col\" holds 1281 bytes instead of 1280"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs;
    Store(fs, MixedFiles(2, 3));
    if (c.change) c.change(fs);
    std::vector<std::string> arguments = {"pic.mic"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult result = RunViewerOn(fs, arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, ViewReport(c.kind, c.message));
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs.IsExistingFile("pic.mic.png"));
  }
}

TEST(ViewFiles, AcceptsEveryLineWidthAndNumberOfLinesThatTheDisplayHas) {
  struct Case {
    unsigned lineBytes;
    uint32_t lines;
    bool cellMap;
  };
  const Case cases[] = {{1, 1, true}, {1, 256, true}, {255, 1, true}, {255, 256, false}, {40, 96, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lineBytes << " x " << c.lines << (c.cellMap ? "" : " with -w"));
    MemoryFileSystem fs;
    Store(fs, MixedFiles(c.lineBytes, c.lines));
    std::vector<std::string> arguments = {"pic.mic"};
    if (!c.cellMap) {
      fs.files.erase("pic.inv");
      arguments.insert(arguments.end(), {"-w", std::to_string(c.lineBytes)});
    }
    const RunResult result = RunViewerOn(fs, arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, SizeLines(c.lineBytes, c.lines));
    const DecodedPng png = Decode(fs.files.at("pic.mic.png"));
    EXPECT_EQ(png.width, c.lineBytes * 8 * kDefaultScale);
    EXPECT_EQ(png.height, c.lines * kDefaultScale);
  }
}

TEST(ViewFiles, WithoutACellMapNoCellIsMarked) {
  DisplayFiles files = MixedFiles(4, 10);
  std::fill(files.bitmap.begin(), files.bitmap.end(), 0xFF);
  MemoryFileSystem fs;
  Store(fs, files);
  fs.files.erase("pic.inv");
  ASSERT_EQ(RunViewerOn(fs, {"pic.mic", "-w", "4", "-s", "1"}).exitStatus, 0);
  const DecodedPng png = Decode(fs.files.at("pic.mic.png"));
  for (uint32_t y = 0; y < files.lines; ++y)
    for (uint32_t x = 0; x < png.width; ++x) ASSERT_EQ(png.rows[y][x], files.Register(3, y)) << x << ", " << y;
}

// --- The PNG ---

TEST(ViewPng, HoldsTheRenderedColourNumbersAndTheTargetPalette) {
  const DisplayFiles files = MixedFiles(5, 19);
  MemoryFileSystem fs;
  Store(fs, files);
  ASSERT_EQ(RunViewerOn(fs, {"pic.mic", "-s", "1"}).exitStatus, 0);
  const DecodedPng png = Decode(fs.files.at("pic.mic.png"));
  const DisplayPicture picture = RenderDisplay(files, PixelDepth::TwoBits);
  ASSERT_EQ(png.width, picture.width);
  ASSERT_EQ(png.height, picture.height);
  for (uint32_t y = 0; y < png.height; ++y)
    for (uint32_t x = 0; x < png.width; ++x) ASSERT_EQ(png.rows[y][x], picture.At(x, y)) << x << ", " << y;
  EXPECT_EQ(png.palette, PaletteColors(DefaultPalette));
}

TEST(ViewPng, APaletteFileBecomesThePngPalette) {
  Bytes paletteFile;
  Palette loaded{};
  for (unsigned i = 0; i < 256; ++i) {
    const Bytes record = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
    paletteFile.insert(paletteFile.end(), record.begin(), record.end());
    loaded[i] = record[0] | record[1] << 8 | record[2] << 16;
  }
  MemoryFileSystem fs;
  Store(fs, MixedFiles(3, 5));
  fs.files["t.pal"] = paletteFile;
  fs.files["grey.pal"] = Bytes(768, 0x80);
  ASSERT_EQ(RunViewerOn(fs, {"pic.mic", "default.png"}).exitStatus, 0);
  // Given twice, the last one wins.
  ASSERT_EQ(RunViewerOn(fs, {"-P", "grey.pal", "pic.mic", "-p", "t.pal"}).exitStatus, 0);
  const DecodedPng withDefault = Decode(fs.files.at("default.png"));
  const DecodedPng withFile = Decode(fs.files.at("pic.mic.png"));
  EXPECT_EQ(withFile.palette, PaletteColors(loaded));
  EXPECT_EQ(withFile.rows, withDefault.rows);
}

TEST(ViewPng, ScaleRepeatsEveryPixelAcrossAndDown) {
  MemoryFileSystem fs;
  Store(fs, MixedFiles(3, 7));
  ASSERT_EQ(RunViewerOn(fs, {"pic.mic", "one.png", "-s", "1"}).exitStatus, 0);
  ASSERT_EQ(RunViewerOn(fs, {"pic.mic", "three.png", "-s", "3"}).exitStatus, 0);
  const DecodedPng one = Decode(fs.files.at("one.png"));
  const DecodedPng three = Decode(fs.files.at("three.png"));
  ASSERT_EQ(three.width, 3 * one.width);
  ASSERT_EQ(three.height, 3 * one.height);
  for (uint32_t y = 0; y < three.height; ++y)
    for (uint32_t x = 0; x < three.width; ++x) ASSERT_EQ(three.rows[y][x], one.rows[y / 3][x / 3]) << x << ", " << y;
}

TEST(ViewPng, AFullDiskFailsWithTheFileLayersFailure) {
  // Noise compresses badly, so that libpng writes during the rows as well as at both ends.
  const DisplayFiles files = MixedFiles(255, 256);
  MemoryFileSystem sized;
  Store(sized, files);
  ASSERT_EQ(RunViewerOn(sized, {"pic.mic"}).exitStatus, 0);
  const size_t whole = sized.files.at("pic.mic.png").size();
  ASSERT_GT(whole, size_t{100000});

  for (const size_t capacity : {size_t{0}, size_t{20}, size_t{900}, whole / 2, whole - 1, whole}) {
    SCOPED_TRACE(capacity);
    MemoryFileSystem fs;
    Store(fs, files);
    fs.writeCapacity = capacity;
    const RunResult result = RunViewerOn(fs, {"pic.mic"});
    if (capacity == whole) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(fs.files.at("pic.mic.png"), sized.files.at("pic.mic.png"));
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, ViewReport(FailureKind::InOutError, "Disk full: \"pic.mic.png\""));
    }
  }
}

TEST(ViewPng, APictureThatLibpngRefusesIsAPngError) {
  MemoryFileSystem fs;
  auto file = fs.Create("empty.png");
  try {
    WriteIndexedPng(*file, 0, 1, DefaultPalette, [](uint32_t, uint8_t*) {});
    FAIL() << "a picture 0 pixels wide was written";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Kind(), FailureKind::PngError);
    EXPECT_FALSE(failure.Message().empty());
  }
}

// --- The command line ---

const std::string kUsageLine = "Usage: vexlume-view input.mic [-p palette] [-h] [-w bytes] [-s scale] [output.png]";

// Standard output has the usage text; a command line that cannot be used also says why, in one line
// on standard error.
TEST(ViewCommandLine, ShowsTheUsageForNoArgumentsAndForCommandLinesThatCannotBeUsed) {
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string reason;
  };
  const std::string scaleRange = "the option -s takes a whole number from 1 to 16, not ";
  const Case cases[] = {
      {{}, 0, ""},
      {{"--help"}, 0, ""},
      {{"pic.mic", "-?"}, 0, ""},
      {{"--HELP", "pic.mic"}, 0, ""},
      {{"-h"}, 2, "no input file is named"},
      {{"-s", "2"}, 2, "no input file is named"},
      {{"pic.mic", "a.png", "b.png"}, 2,
       "a third file name \"b.png\" follows the input \"pic.mic\" and the output \"a.png\""},
      {{"pic.mic", "-p"}, 2, "the option -p needs a value after it"},
      {{"pic.mic", "-w"}, 2, "the option -w needs a value after it"},
      {{"pic.mic", "-s"}, 2, "the option -s needs a value after it"},
      {{"pic.mic", "-s", "0"}, 2, scaleRange + "\"0\""},
      {{"pic.mic", "-s", "17"}, 2, scaleRange + "\"17\""},
      {{"pic.mic", "-s", ""}, 2, scaleRange + "\"\""},
      {{"pic.mic", "-s", "+2"}, 2, scaleRange + "\"+2\""},
      {{"pic.mic", "-s", "2x"}, 2, scaleRange + "\"2x\""},
      {{"pic.mic", "-s", "99999999999999999999"}, 2, scaleRange + "\"99999999999999999999\""},
      {{"pic.mic", "-w", "0"}, 2, "the option -w takes a whole number from 1 to 255, not \"0\""},
      {{"pic.mic", "-w", "256"}, 2, "the option -w takes a whole number from 1 to 255, not \"256\""},
      {{"pic.mic", "-x"}, 2, "unknown option \"-x\""},
      {{"--scale", "2", "pic.mic"}, 2, "unknown option \"--scale\""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += "[" + argument + "] ";
    SCOPED_TRACE(line);
    MemoryFileSystem fs;
    Store(fs, MixedFiles(2, 3));
    const RunResult result = RunViewerOn(fs, c.arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_NE(result.out.find(kUsageLine), std::string::npos) << result.out;
    EXPECT_EQ(result.err, c.reason.empty() ? "" : "vexlume-view: " + c.reason + "\r\n");
    EXPECT_EQ(fs.files.size(), 3u);
  }
}

TEST(ViewCommandLine, OptionsStandAnywhereInEitherCase) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    uint32_t scale;
  };
  const Case cases[] = {
      {{"pic.mic"}, "pic.mic.png", 2},
      {{"pic.mic", "out.png"}, "out.png", 2},
      {{"-S", "3", "pic.mic"}, "pic.mic.png", 3},
      {{"pic.mic", "-s", "16", "out.png"}, "out.png", 16},
      {{"-W", "2", "pic.mic", "-s", "01", "out.png"}, "out.png", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " at " + std::to_string(c.scale));
    MemoryFileSystem fs;
    Store(fs, MixedFiles(2, 3));
    const RunResult result = RunViewerOn(fs, c.arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(fs.files.size(), 4u);
    const DecodedPng png = Decode(fs.files.at(c.output));
    EXPECT_EQ(png.width, 16 * c.scale);
    EXPECT_EQ(png.height, 3 * c.scale);
  }
}

TEST(ViewCommandLine, TheCompanionsAndTheOutputTakeTheInputsStem) {
  MemoryFileSystem fs;
  Store(fs, MixedFiles(2, 3), "dir.v/pic");
  fs.files["dir.v/pic.MIC"] = fs.files.at("dir.v/pic.mic");
  ASSERT_EQ(RunViewerOn(fs, {"dir.v/pic.MIC", "-h"}).exitStatus, 0);
  EXPECT_TRUE(fs.IsExistingFile("dir.v/pic.MIC.png"));
}

TEST(ViewCommandLine, AMissingPaletteFileIsNamed) {
  MemoryFileSystem fs;
  Store(fs, MixedFiles(2, 3));
  const RunResult result = RunViewerOn(fs, {"pic.mic", "-p", "none.pal"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "File 'none.pal' not found.\r\n");
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs.IsExistingFile("pic.mic.png"));
}

TEST(ViewCommandLine, RefusesAnOutputThatIsAFileTheRunReads) {
  for (const std::string output : {"pic.mic", "pic.col", "pic.inv", "t.pal"}) {
    SCOPED_TRACE(output);
    MemoryFileSystem fs;
    Store(fs, MixedFiles(2, 3));
    fs.files["t.pal"] = Bytes(768, 7);
    const Bytes before = fs.files.at(output);
    const RunResult result = RunViewerOn(fs, {"pic.mic", "-p", "t.pal", output});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, ViewReport(FailureKind::InOutError, "The output file \"" + output +
                                                      "\" is a file that this run reads; it would be overwritten"));
    EXPECT_EQ(fs.files.at(output), before);
  }
}

// --- Round trips through vexlume ---

// Entries of even index of the built-in target palette are the colours that a conversion stores
// unchanged (bit 0 is cleared), so a picture of them comes back as it was.
ColorValue EvenTargetColor(unsigned k) { return DefaultPalette[2 * (k % 128)]; }

struct ViewedConversion {
  MemoryFileSystem files;
  RunResult conversion;
  RunResult view;
  DecodedPng png;
};

ViewedConversion ConvertAndView(Bytes picture, std::vector<std::string> convertOptions,
                                std::optional<Bytes> colourMap = std::nullopt) {
  ViewedConversion run;
  run.files.files["pic.bmp"] = std::move(picture);
  convertOptions.insert(convertOptions.begin(), "pic.bmp");
  if (colourMap) {
    run.files.files["map.bmp"] = std::move(*colourMap);
    convertOptions.insert(convertOptions.end(), {"-c", "map.bmp"});
  }
  run.conversion = RunVexlumeOn(run.files, convertOptions);
  if (run.conversion.exitStatus != 0) return run;
  run.view = RunViewerOn(run.files, {"pic.mic", "-s", "1"});
  if (run.view.exitStatus == 0) run.png = Decode(run.files.files.at("pic.mic.png"));
  return run;
}

TEST(ViewRoundTrip, WithoutAColourMapEveryPixelShowsItsColourTwiceAsWide) {
  const std::vector<PaletteEntry> palette = {EntryOf(EvenTargetColor(21)), EntryOf(EvenTargetColor(50)),
                                             EntryOf(EvenTargetColor(75)), EntryOf(EvenTargetColor(120))};
  constexpr uint32_t kWidth = 128;
  constexpr uint32_t kHeight = 12;
  std::vector<uint8_t> values(kWidth * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) values[y * kWidth + x] = static_cast<uint8_t>((x * 7 + y * 3 + x / 5) % 4);
  for (const int bits : {4, 8}) {
    SCOPED_TRACE(testing::Message() << bits << " bits per pixel");
    const ViewedConversion run = ConvertAndView(test::PlainBmp(kWidth, kHeight, bits, palette, values), {});
    ASSERT_EQ(run.conversion.exitStatus, 0) << run.conversion.err;
    ASSERT_EQ(run.view.exitStatus, 0) << run.view.err;
    ASSERT_EQ(run.png.width, 2 * kWidth);
    ASSERT_EQ(run.png.height, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const ColorValue own = ColorOf(palette[values[y * kWidth + x]]);
        ASSERT_EQ(run.png.ColorAt(2 * x, y), own) << x << ", " << y;
        ASSERT_EQ(run.png.ColorAt(2 * x + 1, y), own) << x << ", " << y;
      }
  }
}

// A picture converted with a five-column colour map of target colours. Row y of the map gives line y
// five colours of its own; the four pixels of byte column g of line y all take map column
// MapColumn(y, g). No line holds a group of four pixels with two registers, so every line takes
// rotation 0: column 2 is register 3 and column 3 register 4. Within a band every byte column takes
// one map column on all lines, except in band 0, byte column 0: lines 0 and 2 to 7 mark that cell
// with register 4 while line 1 has register 3 there, the one conflict between lines.
class ViewMappedRoundTrip : public ::testing::Test {
 protected:
  static constexpr uint32_t kWidth = 128;
  static constexpr uint32_t kHeight = 20;
  static constexpr uint32_t kConflictLine = 1;

  static unsigned MapColumn(uint32_t y, uint32_t g) {
    if (y < kCellLines && g == 0) return y == kConflictLine ? 2 : 3;
    return (g + y / kCellLines) % kRegisterCount;
  }
  // The picture's (and the map's) pixel value of map column k on line y, an index into a palette of
  // the 128 even target colours; distinct for the five columns of a line.
  static uint8_t ValueOf(uint32_t y, unsigned k) { return static_cast<uint8_t>((y * 3 + k * 17) % 128); }
  static ColorValue OwnColor(uint32_t x, uint32_t y) { return EvenTargetColor(ValueOf(y, MapColumn(y, x / 4))); }

  static const ViewedConversion& Run() {
    static const ViewedConversion run = [] {
      std::vector<PaletteEntry> palette;
      for (unsigned k = 0; k < 128; ++k) palette.push_back(EntryOf(EvenTargetColor(k)));
      std::vector<uint8_t> pixels(kWidth * kHeight);
      std::vector<uint8_t> map(kRegisterCount * kHeight);
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = ValueOf(y, MapColumn(y, x / 4));
        for (unsigned k = 0; k < kRegisterCount; ++k) map[y * kRegisterCount + k] = ValueOf(y, k);
      }
      return ConvertAndView(test::PlainBmp(kWidth, kHeight, 8, palette, pixels), {},
                            test::PlainBmp(kRegisterCount, kHeight, 8, palette, map));
    }();
    return run;
  }

  void SetUp() override {
    ASSERT_EQ(Run().conversion.exitStatus, 0) << Run().conversion.err;
    ASSERT_EQ(Run().view.exitStatus, 0) << Run().view.err;
    ASSERT_EQ(Run().png.width, 2 * kWidth);
    ASSERT_EQ(Run().png.height, kHeight);
  }
};

TEST_F(ViewMappedRoundTrip, EveryPixelPlacedWithoutConflictShowsItsColour) {
  const DecodedPng& png = Run().png;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (y == kConflictLine && x < 4) continue;
      ASSERT_EQ(png.ColorAt(2 * x, y), OwnColor(x, y)) << x << ", " << y;
      ASSERT_EQ(png.ColorAt(2 * x + 1, y), OwnColor(x, y)) << x << ", " << y;
    }
}

TEST_F(ViewMappedRoundTrip, ACellMarkedByOneLineShowsRegisterFourInARegisterThreePixelOfAnother) {
  const auto& files = Run().files.files;
  ASSERT_EQ(files.at("pic.inv")[0], kMarkedCell);
  ASSERT_EQ(files.at("pic.mic")[kConflictLine * 32], 0xFF);
  const ColorValue registerFour = DefaultPalette[files.at("pic.col")[4 * kMaxLines + kConflictLine]];
  EXPECT_EQ(registerFour, EvenTargetColor(ValueOf(kConflictLine, 3)));
  EXPECT_NE(registerFour, OwnColor(0, kConflictLine));
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(Run().png.ColorAt(x, kConflictLine), registerFour) << x;
}

// --- The program on the system's files ---

#ifdef VEXLUME_VIEW_BINARY
class ViewProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexlume-view-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  static std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  RunResult Run(const std::string& arguments) const {
    const std::string out = Path("stdout");
    const std::string err = Path("stderr");
    const std::string line = std::string("'") + VEXLUME_VIEW_BINARY + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(line.c_str());
    RunResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    return result;
  }

  std::filesystem::path dir_;
};

TEST_F(ViewProgram, WithoutArgumentsPrintsTheUsage) {
  const RunResult result = Run("");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.out.find(kUsageLine), std::string::npos);
}

TEST_F(ViewProgram, WritesThePngNextToTheInput) {
  MemoryFileSystem fs;
  const DisplayFiles files = MixedFiles(4, 9);
  Store(fs, files);
  for (const auto& [name, bytes] : fs.files) Write(name, bytes);
  const RunResult result = Run("'" + Path("pic.mic") + "' -s 1");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, SizeLines(4, 9));
  const std::string png = ReadAll(Path("pic.mic.png"));
  const DecodedPng decoded = Decode(Bytes(png.begin(), png.end()));
  EXPECT_EQ(decoded.width, 32u);
  EXPECT_EQ(decoded.height, 9u);
  EXPECT_EQ(decoded.rows[8][31], RenderDisplay(files, PixelDepth::TwoBits).At(31, 8));
}

TEST_F(ViewProgram, ReportsAFailureUnderItsOwnName) {
  const RunResult result = Run("'" + Path("none.mic") + "'");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, ViewReport(FailureKind::InOutError, "File not found: \"" + Path("none.mic") + "\""));
  EXPECT_FALSE(std::filesystem::exists(Path("none.mic.png")));
}
#endif

}  // namespace
}  // namespace vexlume
