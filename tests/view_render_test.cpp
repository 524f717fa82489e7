// vexlume-view: how the three files become the picture on the display.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "display/display_format.h"
#include "display/display_render.h"
#include "support/display_fixtures.h"

namespace vexlume::test {
namespace {

TEST(ViewRender, WithoutAColourMapTwoBitValuesShowTheTrailerColoursTwiceAsWide) {
  struct Case {
    uint8_t Byte;
    std::array<uint8_t, 8> Shown;
  };
  const Case cases[] = {
      {0x1B, {10, 10, 20, 20, 30, 30, 40, 40}},
      {0xE4, {40, 40, 30, 30, 20, 20, 10, 10}},
      {0x00, {10, 10, 10, 10, 10, 10, 10, 10}},
      {0xC1, {40, 40, 10, 10, 10, 10, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << int{c.Byte});
    DisplayFiles files = BlankFiles(2, 1);
    files.Trailer = {10, 20, 30, 40};
    ByteAt(files, 0, 1) = c.Byte;
    // Marked cells mean nothing without a colour map.
    files.InverseCellMap.assign(files.InverseCellMap.size(), kMarkedCell);
    const DisplayPicture picture = RenderDisplay(files, PixelDepth::TwoBits);
    ASSERT_EQ(picture.Width, 16u);
    ASSERT_EQ(picture.Height, 1u);
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(picture.At(x, 0), 10) << x;
      EXPECT_EQ(picture.At(8 + x, 0), c.Shown[x]) << x;
    }
  }
}

TEST(ViewRender, WithAColourMapValuesShowTheRegistersOfTheirLine) {
  struct Case {
    const char* What;
    uint32_t Line;
    unsigned Value;
    uint8_t Cell;  // in byte column 1 of every band
    unsigned ShownRegister;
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
    SCOPED_TRACE(c.What);
    DisplayFiles files = BlankFiles(2, 256);
    FillRegisters(files);
    files.Trailer = {200, 201, 202, 203};
    ByteAt(files, c.Line, 1) = static_cast<uint8_t>(c.Value * 0x55);
    for (uint32_t band = 0; band < kCellMapFileBands; ++band) CellAt(files, band * kCellLines, 1) = c.Cell;
    const DisplayPicture picture = RenderDisplay(files, PixelDepth::TwoBits);
    ASSERT_EQ(picture.Height, 256u);
    for (uint32_t x = 8; x < 16; ++x) EXPECT_EQ(picture.At(x, c.Line), files.Register(c.ShownRegister, c.Line)) << x;
    EXPECT_EQ(picture.At(0, c.Line), files.Register(0, c.Line));
  }
}

TEST(ViewRender, ACellMarkedByOneLineShowsRegisterFourInTheOtherLinesOfItsBand) {
  DisplayFiles files = BlankFiles(3, 16);
  FillRegisters(files);
  CellAt(files, 2, 1) = kMarkedCell;  // band 0, byte column 1
  for (uint32_t y = 0; y < files.Lines; ++y)
    for (unsigned c = 0; c < files.LineBytes; ++c) ByteAt(files, y, c) = 0xFF;
  const DisplayPicture picture = RenderDisplay(files, PixelDepth::TwoBits);
  for (uint32_t y = 0; y < files.Lines; ++y)
    for (unsigned c = 0; c < files.LineBytes; ++c) {
      const unsigned shown = (y < 8 && c == 1) ? 4 : 3;
      for (uint32_t x = c * 8; x < c * 8 + 8; ++x)
        ASSERT_EQ(picture.At(x, y), files.Register(shown, y)) << "line " << y << " column " << c;
    }
}

TEST(ViewRender, AnyNonZeroRegisterEntryMeansAColourMap) {
  struct Case {
    std::optional<size_t> NonZero;
    uint8_t Shown;
  };
  // Value 0 on line 0 shows register 0 of line 0 (0 here) with a colour map, trailer byte 0 without.
  const Case cases[] = {{std::nullopt, 66}, {0, 9}, {700, 0}, {kRegisterTableBytes - 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.NonZero ? std::to_string(*c.NonZero) : "none");
    DisplayFiles files = BlankFiles(1, 1);
    files.Trailer = {66, 67, 68, 69};
    if (c.NonZero) files.Registers[*c.NonZero] = 9;
    EXPECT_EQ(RenderDisplay(files, PixelDepth::TwoBits).At(0, 0), c.Shown);
  }
}

TEST(ViewRender, OneBitPicturesShowTrailerBytesTwoAndThreeFromBitSeven) {
  struct Case {
    uint8_t Byte;
    const char* Bits;
  };
  const Case cases[] = {{0x80, "10000000"}, {0x01, "00000001"}, {0xB0, "10110000"}, {0xFF, "11111111"}, {0x00, "00000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bits);
    DisplayFiles files = BlankFiles(2, 2);
    files.Trailer = {1, 2, 14, 90};
    FillRegisters(files);  // a colour map changes nothing in one-bit pictures
    ByteAt(files, 1, 0) = c.Byte;
    const DisplayPicture picture = RenderDisplay(files, PixelDepth::OneBit);
    ASSERT_EQ(picture.Width, 16u);
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(picture.At(x, 1), c.Bits[x] == '1' ? 14 : 90) << x;
    for (uint32_t x = 8; x < 16; ++x) EXPECT_EQ(picture.At(x, 1), 90) << x;
  }
}

}  // namespace
}  // namespace vexlume::test
