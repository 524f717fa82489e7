#include "convert/color_registers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "color/color_matching.h"
#include "convert/convert_image.h"
#include "support/memory_files.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"

namespace vexlume {
namespace {

using test::Entry;

// Five register colours K0..K4; input pixel value 10 + i has colour Ki. Other values have colours
// that no register holds.
const std::vector<unsigned> kColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
constexpr uint8_t K(unsigned i) { return static_cast<uint8_t>(10 + i); }

uint8_t IndexOf(unsigned rrggbb) { return StoredIndex(ColorMatcher(DefaultPalette).NearestPaletteIndex(ColorOf(Entry(rrggbb)))); }

// A conversion set up as the loading stage leaves it, for calling the register stages line by line.
class RegisterStage {
 public:
  RegisterStage(uint8_t lineBytes, std::vector<std::vector<unsigned>> mapRows, bool halveWidth = false,
                bool oneBitMode = false)
      : Run_(ConversionModes{halveWidth, oneBitMode, true}, Target_) {
    Run_.Pictures.LineBytes = lineBytes;
    std::vector<PaletteEntry> inputPalette;
    for (unsigned v = 0; v < 256; ++v) inputPalette.push_back(Entry(0x010203 + v * 0x010101 % 0x7F7F7F));
    for (unsigned i = 0; i < kColors.size(); ++i) inputPalette[K(i)] = Entry(kColors[i]);
    const uint32_t width = lineBytes * Run_.Modes.PixelsPerByte();
    Run_.Pictures.InputImage = IndexedImage::FromPixels(width, 256, 8, inputPalette, {});
    Run_.Pictures.InputPalette = Run_.Pictures.InputImage.Entries();
    for (unsigned v = 0; v < 256; ++v) Run_.Pictures.InputColors[v] = ColorOf(Run_.Pictures.InputPalette[v]);

    // The colour map draws its colours from a palette of its own, in another order.
    std::vector<PaletteEntry> mapPalette;
    std::vector<uint8_t> mapPixels;
    size_t mapWidth = 0;
    for (const auto& row : mapRows) mapWidth = std::max(mapWidth, row.size());
    for (const auto& row : mapRows)
      for (size_t c = 0; c < mapWidth; ++c) {
        const PaletteEntry e = Entry(c < row.size() ? row[c] : 0x123456);
        auto found = std::find(mapPalette.begin(), mapPalette.end(), e);
        if (found == mapPalette.end()) found = mapPalette.insert(mapPalette.end(), e);
        mapPixels.push_back(static_cast<uint8_t>(found - mapPalette.begin()));
      }
    Run_.Pictures.ColorMapImage = IndexedImage::FromPixels(static_cast<uint32_t>(mapWidth), static_cast<uint32_t>(mapRows.size()),
                                                  8, mapPalette, mapPixels);
    Run_.Pictures.FiveRegisterMode = mapWidth > 4;
  }

  // Runs the stage on line y with the given pixel values (the rest of the line is `fill`).
  void ConvertLine(uint32_t y, const std::map<uint32_t, uint8_t>& pixels, uint8_t fill) {
    const uint32_t width = Run_.Pictures.InputImage.Width();
    for (uint32_t x = 0; x < width; ++x) Run_.PixelRow[x] = fill;
    for (const auto& [x, value] : pixels) Run_.PixelRow[x] = value;
    ApplyColorRegisters(Run_, y);
  }

  Conversion& run() { return Run_; }
  uint8_t Table(unsigned r, uint32_t y) const { return Run_.Registers.LineRegisters[r][y]; }
  std::vector<uint32_t> MarkedCells() const {
    std::vector<uint32_t> marked;
    for (uint32_t i = 0; i < kInverseCellMapSize; ++i)
      if (Run_.Registers.InverseCellMap[i]) marked.push_back(i);
    return marked;
  }

 private:
  TargetColors Target_;
  Conversion Run_;
};

const std::vector<std::vector<unsigned>> kFiveColumns(8 * 4, kColors);

TEST(FiveRegisters, AllPixelsOfOneColourTakeRotationZero) {
  RegisterStage stage(32, kFiveColumns);
  stage.ConvertLine(3, {}, K(0));
  for (uint32_t x = 0; x < 128; ++x) ASSERT_EQ(stage.run().PixelRow[x], 1) << x;
  // The final pass stores K0 in table 1; the trial passes of rotations 1 to 4 left it in the others.
  for (unsigned r = 0; r < 5; ++r) EXPECT_EQ(stage.Table(r, 3), IndexOf(kColors[0])) << r;
  EXPECT_TRUE(stage.MarkedCells().empty());
}

TEST(FiveRegisters, ChoosesTheLowestRotationOfTheFewestConflicts) {
  for (uint32_t first : {0u, 124u}) {  // the first group and the last group of the line
    RegisterStage stage(32, kFiveColumns);
    stage.ConvertLine(5, {{first, K(2)}, {first + 1, K(3)}, {first + 2, K(2)}, {first + 3, K(3)}}, K(0));
    const auto& row = stage.run().PixelRow;
    EXPECT_EQ((std::vector<uint8_t>(row.begin() + first, row.begin() + first + 4)),
              (std::vector<uint8_t>{2, 3, 2, 3}));
    EXPECT_EQ(row[first == 0 ? 4 : 0], 0);
    EXPECT_EQ(stage.Table(0, 5), IndexOf(kColors[0]));
    EXPECT_EQ(stage.Table(1, 5), IndexOf(kColors[3]));  // left by the pass of rotation 3
    EXPECT_EQ(stage.Table(2, 5), IndexOf(kColors[2]));
    EXPECT_EQ(stage.Table(3, 5), IndexOf(kColors[3]));
    EXPECT_EQ(stage.Table(4, 5), IndexOf(kColors[2]));  // left by the pass of rotation 4
    EXPECT_TRUE(stage.MarkedCells().empty());
  }
}

TEST(FiveRegisters, CountsEachConflictingGroupOnce) {
  struct Case {
    std::map<uint32_t, uint8_t> Pixels;
    int32_t RotationZeroConflicts;
  };
  // Under rotation 0, K2 is register 3 and K3 is register 4.
  const Case cases[] = {
      {{{0, K(2)}, {1, K(3)}, {2, K(2)}, {3, K(3)}}, 1},
      {{{0, K(2)}, {1, K(3)}, {4, K(2)}, {5, K(3)}, {127, K(3)}, {126, K(2)}}, 3},
      {{{3, K(2)}, {4, K(3)}}, 0},  // a 3 and a 4 in different groups
      {{{0, 4}, {1, K(2)}}, 1},     // an unmatched fetched 4 counts as a 4
      {{{0, 3}, {1, K(3)}}, 1},     // and an unmatched fetched 3 as a 3
  };
  for (const Case& c : cases) {
    RegisterStage stage(32, kFiveColumns);
    for (uint32_t x = 0; x < 128; ++x) stage.run().Registers.SavedPixelRow[x] = K(0);
    for (const auto& [x, value] : c.Pixels) stage.run().Registers.SavedPixelRow[x] = value;
    EXPECT_EQ(ApplyRotation(stage.run(), 0, 0), c.RotationZeroConflicts);
  }
}

TEST(FiveRegisters, AnUnmatchedFourStaysAndMarksNoCell) {
  RegisterStage stage(32, kFiveColumns);
  stage.ConvertLine(0, {{0, 4}, {1, K(2)}}, K(0));
  // Rotation 0 has the conflict, rotation 1 does not.
  EXPECT_EQ(stage.run().PixelRow[0], 4);
  EXPECT_EQ(stage.run().PixelRow[1], 2);
  EXPECT_TRUE(stage.MarkedCells().empty());
}

TEST(FiveRegisters, MarksTheCellOfARegisterFourPixel) {
  struct Case {
    bool HalveWidth;
    bool OneBitMode;
    uint32_t X;
    std::vector<uint32_t> Marked;
  };
  const Case cases[] = {
      {false, false, 13, {83}},  // band 2 of 40-byte lines, cell column 13 / 4
      {true, false, 13, {81}},   // eight pixels to a cell with -r
      {false, true, 100, {80 + 25}},
      {false, true, 200, {}},  // past LineBytes × 4 pixels in one-bit mode: no cell
  };
  for (const Case& c : cases) {
    RegisterStage stage(40, kFiveColumns, c.HalveWidth, c.OneBitMode);
    stage.ConvertLine(17, {{c.X, K(3)}}, K(0));  // rotation 0 puts K3 into register 4
    EXPECT_EQ(stage.run().PixelRow[c.X], 4);
    EXPECT_EQ(stage.MarkedCells(), c.Marked) << c.X;
    for (uint32_t cell : c.Marked) EXPECT_EQ(stage.run().Registers.InverseCellMap[cell], 128);
  }
}

TEST(FiveRegisters, MarksOfEarlierLinesOfABandSurviveAndTrialMarksDoNot) {
  RegisterStage stage(40, kFiveColumns);
  stage.ConvertLine(16, {{13, K(3)}}, K(0));
  ASSERT_EQ(stage.MarkedCells(), (std::vector<uint32_t>{83}));
  // Rotation 1 makes K4 at pixel 0 a register-4 pixel, but all counts tie and rotation 0 wins.
  stage.ConvertLine(17, {{0, K(4)}}, K(0));
  EXPECT_EQ(stage.run().PixelRow[0], 0);
  EXPECT_EQ(stage.MarkedCells(), (std::vector<uint32_t>{83}));
}

TEST(FiveRegisters, LinesBelowTheColourMapKeepTheirValues) {
  RegisterStage stage(32, std::vector<std::vector<unsigned>>(2, kColors));
  stage.ConvertLine(2, {{0, K(3)}, {1, 7}}, K(0));
  EXPECT_EQ(stage.run().PixelRow[0], K(3));
  EXPECT_EQ(stage.run().PixelRow[1], 7);
  EXPECT_EQ(stage.run().PixelRow[2], K(0));
  for (unsigned r = 0; r < 5; ++r) EXPECT_EQ(stage.Table(r, 2), 0);
  EXPECT_TRUE(stage.MarkedCells().empty());
}

TEST(FiveRegisters, ARepeatedColourTakesTheLowerRegister) {
  // K1 at columns 1 and 3: under rotation 0 those are registers 2 and 4; register 2 wins.
  RegisterStage stage(32, std::vector<std::vector<unsigned>>(1, {kColors[0], kColors[1], kColors[2], kColors[1], kColors[4]}));
  stage.ConvertLine(0, {{5, K(1)}}, K(0));
  EXPECT_EQ(stage.run().PixelRow[5], 2);
  EXPECT_TRUE(stage.MarkedCells().empty());
}

// The stage, against five plain passes of ApplyRotation and the choice made by hand.
TEST(FiveRegisters, GivesWhatFivePlainPassesGive) {
  std::mt19937 random(7);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  for (int trial = 0; trial < 40; ++trial) {
    // Colour-map rows with repeated colours now and then; some lines past the map's last row.
    std::vector<std::vector<unsigned>> rows;
    for (int y = 0; y < 12; ++y) {
      std::vector<unsigned> row;
      for (int c = 0; c < 5; ++c) row.push_back(kColors[pick(5)]);
      rows.push_back(row);
    }
    const bool halve = pick(2) == 0;
    RegisterStage fast(32, rows, halve);
    RegisterStage plain(32, rows, halve);
    for (uint32_t y = 0; y < 16; ++y) {
      std::map<uint32_t, uint8_t> pixels;
      for (uint32_t x = 0; x < fast.run().Pictures.InputImage.Width(); ++x) {
        const unsigned kind = pick(8);
        pixels[x] = kind < 5 ? K(kind) : kind == 5 ? 3 : kind == 6 ? 4 : static_cast<uint8_t>(pick(256));
      }
      fast.ConvertLine(y, pixels, 0);

      Conversion& run = plain.run();
      for (const auto& [x, value] : pixels) run.PixelRow[x] = value;
      run.Registers.SavedPixelRow = run.PixelRow;
      std::copy_n(run.Registers.InverseCellMap.begin() + (y / 8) * 32, 32, run.Registers.SavedCellRow.begin());
      int32_t counts[5];
      for (uint8_t a = 0; a < 5; ++a) counts[a] = ApplyRotation(run, a, y);
      const uint8_t best = static_cast<uint8_t>(std::min_element(counts, counts + 5) - counts);
      ApplyRotation(run, best, y);

      ASSERT_EQ(fast.run().PixelRow, run.PixelRow) << trial << " " << y;
      ASSERT_EQ(fast.run().Registers.InverseCellMap, run.Registers.InverseCellMap) << trial << " " << y;
      ASSERT_EQ(fast.run().Registers.LineRegisters, run.Registers.LineRegisters) << trial << " " << y;
    }
  }
}

TEST(FourRegisters, ClassifiesByTheFirstMatchingColumn) {
  RegisterStage stage(32, {{0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, {0x000000, 0xFF0000, 0xFF0000, 0x0000FF}});
  stage.ConvertLine(0, {{0, K(2)}, {1, 7}, {2, 4}}, 99);
  EXPECT_EQ(stage.run().PixelRow[0], 2);
  EXPECT_EQ(stage.run().PixelRow[1], 7);  // unmatched values stay as fetched
  EXPECT_EQ(stage.run().PixelRow[2], 4);
  EXPECT_EQ(stage.run().PixelRow[3], 99);
  EXPECT_EQ(stage.Table(2, 0), IndexOf(0x00FF00));
  EXPECT_EQ(stage.Table(2, 0), 200);
  for (unsigned r : {0u, 1u, 3u, 4u}) EXPECT_EQ(stage.Table(r, 0), 0) << r;

  // Red at columns 1 and 2: column 1 wins and register 2 gets nothing from this line.
  stage.ConvertLine(1, {{0, K(1)}, {1, K(0)}}, 99);
  EXPECT_EQ(stage.run().PixelRow[0], 1);
  EXPECT_EQ(stage.run().PixelRow[1], 0);
  EXPECT_EQ(stage.Table(1, 1), IndexOf(0xFF0000));
  EXPECT_EQ(stage.Table(0, 1), IndexOf(0x000000));
  EXPECT_EQ(stage.Table(2, 1), 0);

  // Below the colour map nothing matches.
  stage.ConvertLine(2, {{0, K(0)}}, K(1));
  EXPECT_EQ(stage.run().PixelRow[0], K(0));
  for (unsigned r = 0; r < 5; ++r) EXPECT_EQ(stage.Table(r, 2), 0);
  EXPECT_TRUE(stage.MarkedCells().empty());
}

TEST(FourRegisters, NeedsExactColours) {
  RegisterStage stage(32, {{0x000000, 0xFF0000, 0x00FF00, 0x0000FF}});
  stage.run().Pictures.InputColors[50] = ColorOf(Entry(0x00FE00));
  stage.ConvertLine(0, {{0, 50}}, 99);
  EXPECT_EQ(stage.run().PixelRow[0], 50);
  EXPECT_EQ(stage.Table(2, 0), 0);
}

TEST(FourRegisters, ClassifiesThePixelsThatHalvedPackingLeavesOut) {
  RegisterStage stage(32, {{0x000000, 0xFF0000, 0x00FF00, 0x0000FF}}, /*halveWidth=*/true);
  stage.ConvertLine(0, {{1, K(3)}}, 99);  // pixel 1 never reaches the file
  EXPECT_EQ(stage.run().PixelRow[1], 3);
  EXPECT_EQ(stage.Table(3, 0), IndexOf(0x0000FF));
}

// Whole runs: the width of the colour map picks the stage.
TEST(ColorMapRuns, TheColourMapWidthSelectsFourOrFiveRegisters) {
  using test::PlainBmp;
  std::vector<PaletteEntry> palette;
  for (unsigned c : kColors) palette.push_back(Entry(c));
  std::vector<uint8_t> values(128 * 2, 4);  // every pixel K4
  for (unsigned mapWidth = 1; mapWidth <= 6; ++mapWidth) {
    MemoryFileSystem files;
    files.Files["pic.bmp"] = PlainBmp(128, 2, 8, palette, values);
    std::vector<uint8_t> mapValues;
    for (unsigned y = 0; y < 2; ++y)
      for (unsigned c = 0; c < mapWidth; ++c) mapValues.push_back(static_cast<uint8_t>(c % 5));
    files.Files["map.bmp"] = PlainBmp(mapWidth, 2, 8, palette, mapValues);
    const auto result = test::RunVexlumeOn(files, {"pic.bmp", "-c", "map.bmp"});
    ASSERT_EQ(result.ExitStatus, 0) << result.Err;
    const auto& col = files.Files["pic.col"];
    const auto& mic = files.Files["pic.mic"];
    // K4 is column 4: no match with four registers (raw 4 folds into 3, all bits set); with five,
    // rotation 0 makes it register 0.
    const uint8_t expectedByte = mapWidth > 4 ? 0x00 : 0xFF;
    EXPECT_EQ(mic[0], expectedByte) << mapWidth;
    EXPECT_EQ(col[0], mapWidth > 4 ? IndexOf(kColors[4]) : 0) << mapWidth;
    // Register 4's block stays zero without five registers.
    EXPECT_EQ(std::count(col.begin() + 1024, col.end(), 0), mapWidth > 4 ? 254 : 256) << mapWidth;
    EXPECT_EQ(files.Files["pic.inv"], std::vector<uint8_t>(960, 0));
  }
}

}  // namespace
}  // namespace vexlume
