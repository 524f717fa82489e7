// Pictures converted by vexlume and drawn by vexlume-view come back in their own colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "color/palette.h"
#include "display/display_format.h"
#include "support/memory_files.h"
#include "support/display_fixtures.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

// Entries of even index of the built-in target palette are the colours that a conversion stores
// unchanged (bit 0 is cleared), so a picture of them comes back as it was.
ColorValue EvenTargetColor(unsigned k) { return DefaultPalette[2 * (k % 128)]; }

struct ViewedConversion {
  MemoryFileSystem Files;
  RunResult Conversion;
  RunResult View;
  DecodedPng Png;
};

ViewedConversion ConvertAndView(Bytes picture, std::vector<std::string> convertOptions,
                                std::optional<Bytes> colourMap = std::nullopt) {
  ViewedConversion run;
  run.Files.Files["pic.bmp"] = std::move(picture);
  convertOptions.insert(convertOptions.begin(), "pic.bmp");
  if (colourMap) {
    run.Files.Files["map.bmp"] = std::move(*colourMap);
    convertOptions.insert(convertOptions.end(), {"-c", "map.bmp"});
  }
  run.Conversion = RunVexlumeOn(run.Files, convertOptions);
  if (run.Conversion.ExitStatus != 0) return run;
  run.View = RunViewerOn(run.Files, {"pic.mic", "-s", "1"});
  if (run.View.ExitStatus == 0) run.Png = DecodeViewPng(run.Files.Files.at("pic.mic.png"));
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
    ASSERT_EQ(run.Conversion.ExitStatus, 0) << run.Conversion.Err;
    ASSERT_EQ(run.View.ExitStatus, 0) << run.View.Err;
    ASSERT_EQ(run.Png.Width, 2 * kWidth);
    ASSERT_EQ(run.Png.Height, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const ColorValue own = ColorOf(palette[values[y * kWidth + x]]);
        ASSERT_EQ(run.Png.ColorAt(2 * x, y), own) << x << ", " << y;
        ASSERT_EQ(run.Png.ColorAt(2 * x + 1, y), own) << x << ", " << y;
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
    ASSERT_EQ(Run().Conversion.ExitStatus, 0) << Run().Conversion.Err;
    ASSERT_EQ(Run().View.ExitStatus, 0) << Run().View.Err;
    ASSERT_EQ(Run().Png.Width, 2 * kWidth);
    ASSERT_EQ(Run().Png.Height, kHeight);
  }
};

TEST_F(ViewMappedRoundTrip, EveryPixelPlacedWithoutConflictShowsItsColour) {
  const DecodedPng& png = Run().Png;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (y == kConflictLine && x < 4) continue;
      ASSERT_EQ(png.ColorAt(2 * x, y), OwnColor(x, y)) << x << ", " << y;
      ASSERT_EQ(png.ColorAt(2 * x + 1, y), OwnColor(x, y)) << x << ", " << y;
    }
}

TEST_F(ViewMappedRoundTrip, ACellMarkedByOneLineShowsRegisterFourInARegisterThreePixelOfAnother) {
  const auto& files = Run().Files.Files;
  ASSERT_EQ(files.at("pic.inv")[0], kMarkedCell);
  ASSERT_EQ(files.at("pic.mic")[kConflictLine * 32], 0xFF);
  const ColorValue registerFour = DefaultPalette[files.at("pic.col")[4 * kMaxLines + kConflictLine]];
  EXPECT_EQ(registerFour, EvenTargetColor(ValueOf(kConflictLine, 3)));
  EXPECT_NE(registerFour, OwnColor(0, kConflictLine));
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(Run().Png.ColorAt(x, kConflictLine), registerFour) << x;
}

}  // namespace
}  // namespace vexlume::test
