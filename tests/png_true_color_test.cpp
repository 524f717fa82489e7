// Truecolour PNGs (RGB, grey with alpha, RGBA): drawn over white, 16-bit samples by their high byte;
// as an input picture numbered by their own colours when they have at most 256, else drawn into the
// default palette; as a colour map kept as colours.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "color/color_matching.h"
#include "color/palette.h"
#include "image/indexed_image.h"
#include "support/memory_files.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

// Builds small truecolour PNGs in memory, loads them as an input picture or as a colour map, and
// compares the colours that come out. RgbPicture turns rows of ColorValue into PNG samples, and
// KeptColors and PaletteColors read a loaded image back into the same form, so many expected
// values are the very rows a picture was built from. A ColorValue has red in its low byte:
// 0x0000FF is red and 0xFF0000 is blue. The last two tests run the whole program on a truecolour
// file and on its indexed twin and ask for equal output files, so no expected output has to be
// stored.
constexpr ColorValue kWhite = 0xFFFFFF;
// A picture smaller than these limits loads whole under them, as the one-row cases below do. With
// OwnColors the image has no palette, so its pixels have to be compared through PixelColor.
const DecodeLimits kColorMap = {.KeepColumns = 5, .KeepRows = 256, .TrueColor = TrueColorPixels::OwnColors};

using ColorRows = std::vector<std::vector<ColorValue>>;

// An 8-bit RGB picture of the given colours, rows from the top.
PngFields RgbPicture(const ColorRows& colors, Interlacing interlacing = Interlacing::None) {
  // There has to be at least one row, and every row has to be as long as the first, because the
  // width is taken from colors[0] alone.
  PngFields fields;
  fields.Width = static_cast<uint32_t>(colors[0].size());
  fields.Height = static_cast<uint32_t>(colors.size());
  fields.ColorType = kPngRgb;
  fields.Interlaced = interlacing == Interlacing::Adam7;
  for (const auto& row : colors) {
    std::vector<uint16_t> samples;
    // Samples go out in the order red, green, blue, which is from the low byte of the ColorValue
    // up: 0x102030 becomes 0x30, 0x20, 0x10.
    for (const ColorValue color : row)
      for (const int shift : {0, 8, 16}) samples.push_back(static_cast<uint16_t>((color >> shift) & 0xFF));
    fields.Samples.push_back(samples);
  }
  return fields;
}

// Goes by the kept size, not by Width and Height, which still count the columns and rows that the
// limits cropped away.
ColorRows KeptColors(const IndexedImage& image) {
  ColorRows rows(image.KeptHeight());
  for (uint32_t y = 0; y < image.KeptHeight(); ++y)
    for (uint32_t x = 0; x < image.KeptWidth(); ++x) rows[y].push_back(image.PixelColor(x, y));
  return rows;
}

// The order of the entries is kept, so a comparison also checks which number each colour was
// given.
std::vector<ColorValue> PaletteColors(const IndexedImage& image) {
  std::vector<ColorValue> colors;
  for (unsigned i = 0; i < image.PaletteSize(); ++i) colors.push_back(ColorOf(image.Entries()[i]));
  return colors;
}

// A distinct colour for each number.
ColorValue NumberedColor(unsigned k) { return (k * 0x9E3779B1u) & 0xFFFFFF; }

TEST(PngTrueColor, PixelsAreDrawnOverWhiteWithTheHighByteOfEachSample) {
  // Its first pixel is the transparent colour and has to turn white. The second shares green and
  // blue with it and differs only in red, so it has to stay red.
  PngFields transparentBlack = OneRow(kPngRgb, 8, {0, 0, 0, 255, 0, 0});
  transparentBlack.TransparentColour = {{0, 0, 0}};
  const std::vector<std::pair<const char*, std::pair<PngFields, std::vector<ColorValue>>>> cases = {
      {"RGB", {OneRow(kPngRgb, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}), {0x0000FF, 0x00FF00, 0xFF0000, 0}}},
      {"16-bit RGB", {OneRow(kPngRgb, 16, {0xFF00, 0x12FF, 0x0034, 0x00FF, 0x00FF, 0x00FF}), {0x0012FF, 0}}},
      {"transparent RGBA is white", {OneRow(kPngRgba, 8, {0, 0, 0, 0, 255, 0, 0, 255}), {kWhite, 0x0000FF}}},
      {"16-bit RGBA, alpha by its high byte", {OneRow(kPngRgba, 16, {0, 0, 0, 0x00FF, 0xFFFF, 0, 0, 0xFF00}), {kWhite, 0x0000FF}}},
      {"grey and alpha", {OneRow(kPngGreyAlpha, 8, {0, 0, 0, 255, 255, 255}), {kWhite, 0, kWhite}}},
      // (5 × 230 + 255 × 25 + 127) / 255 = 30; rounded down it would be 29.
      {"partial alpha, rounded", {OneRow(kPngGreyAlpha, 8, {5, 230}), {0x1E1E1E}}},
      {"RGBA, partial alpha", {OneRow(kPngRgba, 8, {5, 5, 5, 230}), {0x1E1E1E}}},
      {"RGB with its transparent colour", {transparentBlack, {kWhite, 0x0000FF}}},
  };
  // Each picture is read twice. The pixels have to show the same colours whether they go through a
  // palette, as in the input, or are kept as colours, as in the map, whose palette size is 0.
  for (const auto& [name, test] : cases) {
    SCOPED_TRACE(name);
    const Bytes png = BuildPng(test.first);
    const IndexedImage input = LoadPngBytes(png);
    EXPECT_EQ(input.Format(), PixelFormat::EightBit);
    EXPECT_EQ(KeptColors(input), ColorRows{test.second});
    const IndexedImage map = LoadPngBytes(png, kColorMap);
    EXPECT_EQ(map.Format(), PixelFormat::EightBit);
    EXPECT_EQ(map.PaletteSize(), 0u);
    EXPECT_EQ(KeptColors(map), ColorRows{test.second});
  }
}

TEST(PngTrueColor, AnInputOfAtMost256ColoursIsNumberedByThemAsFirstMet) {
  const ColorValue a = 0x102030, b = 0xFFFFFF, c = 0x00FF00, d = 0x000001;
  for (const Interlacing interlacing : {Interlacing::None, Interlacing::Adam7}) {
    SCOPED_TRACE(interlacing == Interlacing::Adam7 ? "interlaced" : "not interlaced");
    const IndexedImage image = LoadPngBytes(BuildPng(RgbPicture({{c, a, c}, {b, a, d}}, interlacing)));
    // Row by row the colours are met as c, a, c, b, a, d. The repeats get no new number, which
    // leaves c = 0, a = 1, b = 2 and d = 3, and the second row reads 2, 1, 3.
    EXPECT_EQ(PaletteColors(image), (std::vector<ColorValue>{c, a, b, d}));
    EXPECT_EQ(KeptPixels(image), (PixelRows{{0, 1, 0}, {2, 1, 3}}));
  }
  // 256 colours are still the picture's own.
  ColorRows many(2);
  // Row 0 gets colours 255, 253, 251 and so on, row 1 gets 254, 252 and so on. Entry 1 therefore
  // has to be colour 253, the second pixel of row 0, and not 254, the first pixel of row 1.
  for (unsigned k = 0; k < 256; ++k) many[k % 2].push_back(NumberedColor(255 - k));
  const IndexedImage image = LoadPngBytes(BuildPng(RgbPicture(many)));
  ASSERT_EQ(image.PaletteSize(), 256u);
  EXPECT_EQ(ColorOf(image.Entries()[0]), NumberedColor(255));
  EXPECT_EQ(ColorOf(image.Entries()[1]), NumberedColor(253));
  EXPECT_EQ(KeptColors(image), many);
}

TEST(PngTrueColor, AnInputOfMoreColoursIsDrawnIntoTheDefaultPalette) {
  ColorRows colors(1);
  // 257 is the smallest count that no longer fits a palette. The colours really are 257 different
  // ones: NumberedColor multiplies by an odd number and keeps 24 bits, so no two numbers below
  // 2^24 share a colour.
  for (unsigned k = 0; k < 257; ++k) colors[0].push_back(NumberedColor(k));
  const IndexedImage image = LoadPngBytes(BuildPng(RgbPicture(colors)));
  ASSERT_EQ(image.PaletteSize(), 256u);
  // The size alone would not tell the default palette from a palette of the picture's own colours,
  // so every entry is compared.
  for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(ColorOf(image.Entries()[i]), DefaultPalette[i]) << i;
  const ColorMatcher matcher(DefaultPalette);
  for (unsigned k = 0; k < 257; ++k) ASSERT_EQ(image.PixelValue(k, 0), matcher.NearestPaletteIndex(colors[0][k])) << k;
}

TEST(PngTrueColor, AColourMapKeepsEveryKeptPixelsOwnColour) {
  // 1800 colours, more than any palette holds; the map keeps 5 columns of 256 rows.
  ColorRows colors(300);
  // Pixel (x, y) has number y * 6 + x, so no colour occurs twice and a pixel taken from a wrong
  // row or column shows up as a wrong colour.
  for (unsigned y = 0; y < 300; ++y)
    for (unsigned x = 0; x < 6; ++x) colors[y].push_back(NumberedColor(y * 6 + x));
  const IndexedImage map = LoadPngBytes(BuildPng(RgbPicture(colors)), kColorMap);
  // Width and Height stay those of the file, while the kept size is cut down to the limits.
  EXPECT_EQ(map.Width(), 6u);
  EXPECT_EQ(map.Height(), 300u);
  ASSERT_EQ(map.KeptWidth(), 5u);
  ASSERT_EQ(map.KeptHeight(), 256u);
  for (unsigned y = 0; y < 256; ++y)
    for (unsigned x = 0; x < 5; ++x) ASSERT_EQ(map.PixelColor(x, y), colors[y][x]) << x << ", " << y;
  // Column 5 and row 256 exist in the file but were not kept. They read as kOutsideColor, just as
  // column -1 does.
  EXPECT_EQ(map.PixelColor(5, 0), kOutsideColor);
  EXPECT_EQ(map.PixelColor(0, 256), kOutsideColor);
  EXPECT_EQ(map.PixelColor(-1, 0), kOutsideColor);

  // Widened, it keeps its colours and adds white; narrowed, it drops columns.
  IndexedImage widened = map;
  // Works on a copy, so map keeps its 5 columns. Column 6 is new and white; after the cut to 2
  // columns, column 2 is outside although it held a colour before.
  widened.SetWidth(7);
  EXPECT_EQ(widened.PixelColor(4, 255), colors[255][4]);
  EXPECT_EQ(widened.PixelColor(6, 255), kWhite);
  widened.SetWidth(2);
  EXPECT_EQ(widened.PixelColor(1, 3), colors[3][1]);
  EXPECT_EQ(widened.PixelColor(2, 3), kOutsideColor);
}

// --- Whole runs ---

// The three output files of a run on in.png.
std::vector<Bytes> Outputs(const MemoryRun& run) {
  return {run.File("in.mic"), run.File("in.col"), run.File("in.inv")};
}

TEST(PngTrueColorRun, ATrueColourColourMapClassifiesAnIndexedPicture) {
  // Each line's pixels take the colours of the line's five register columns and some others. The
  // truecolour map goes on for 250 rows past the picture's 6 lines, in 1250 more colours: more than
  // any palette holds. Its indexed twin has the 6 lines alone.
  const std::vector<PaletteEntry> palette = DistinctPalette(12);
  PixelRows picture(6, std::vector<uint8_t>(24));
  ColorRows mapColors(256);
  PixelRows mapValues(6);
  for (unsigned y = 0; y < 6; ++y) {
    // Line y takes eight neighbouring palette numbers, three pixels each, and the map's line takes
    // every second number from y on. For y = 0 the picture has 0 to 7 and the map 0, 2, 4, 6, 8,
    // so some pixels find their exact colour in the map and others do not.
    for (unsigned x = 0; x < 24; ++x) picture[y][x] = static_cast<uint8_t>((x / 3 + y) % 12);
    for (unsigned c = 0; c < 5; ++c) {
      mapValues[y].push_back(static_cast<uint8_t>((y + 2 * c) % 12));
      mapColors[y].push_back(ColorOf(palette[mapValues[y].back()]));
    }
  }
  for (unsigned y = 6; y < 256; ++y)
    for (unsigned c = 0; c < 5; ++c) mapColors[y].push_back(NumberedColor(y * 5 + c));
  const Bytes input = IndexedPng(palette, picture);
  const MemoryRun truecolor = RunVexlumeOnFiles({{"in.png", input}, {"map.png", BuildPng(RgbPicture(mapColors))}}, {"in.png", "-c", "map.png"});
  const MemoryRun indexed = RunVexlumeOnFiles({{"in.png", input}, {"map.png", IndexedPng(palette, mapValues)}}, {"in.png", "-c", "map.png"});
  ASSERT_EQ(truecolor.Result.ExitStatus, 0) << truecolor.Result.Err;
  ASSERT_EQ(indexed.Result.ExitStatus, 0) << indexed.Result.Err;
  const Bytes& table = truecolor.Files.at("in.col");
  // A table of nothing but zeros in both runs would make the comparison below pass without showing
  // that any pixel was classified.
  EXPECT_NE(std::count(table.begin(), table.end(), 0), static_cast<std::ptrdiff_t>(table.size()));
  EXPECT_EQ(Outputs(truecolor), Outputs(indexed));
}

TEST(PngTrueColorRun, AnRgbPictureOfFourColoursConvertsAsItsIndexedTwin) {
  // First met: 0x3060C0, then 0xFFFFFF, 0x101010, 0x00A0FF.
  const std::vector<ColorValue> colors = {0x3060C0, 0xFFFFFF, 0x101010, 0x00A0FF};
  PixelRows values(8, std::vector<uint8_t>(40));
  ColorRows picture(8);
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 40; ++x) {
      // Row 0 starts 0, 1, 2, 3, so the colours are first met in the order of the list and the
      // loader's numbers equal these values. The formula alone would not do that: x * x leaves
      // only 0 or 1 modulo 4, so row 0 would hold two colours.
      values[y][x] = static_cast<uint8_t>(y == 0 ? std::min(x, 3u) : (x * x + y) % 4);
      picture[y].push_back(colors[values[y][x]]);
    }
  std::vector<PaletteEntry> palette;
  for (const ColorValue color : colors) palette.push_back(EntryOf(color));
  const IndexedImage loaded = LoadPngBytes(BuildPng(RgbPicture(picture)));
  // Checks the loaded palette and pixels before any whole run, so that a wrong numbering shows
  // here and not only as different output files.
  EXPECT_EQ(PaletteColors(loaded), colors);
  EXPECT_EQ(KeptPixels(loaded), values);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-h"}, {"-c", "map.png"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    std::vector<std::string> arguments = {"in.png"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The map's colours come from the same palette as the picture, in 8 equal rows of five
    // columns. The file is present in every run, but only the last set of options names it.
    const Bytes map = IndexedPng(palette, PixelRows(8, {3, 2, 1, 0, 1}));
    const MemoryRun rgb = RunVexlumeOnFiles({{"in.png", BuildPng(RgbPicture(picture))}, {"map.png", map}}, arguments);
    const MemoryRun twin = RunVexlumeOnFiles({{"in.png", IndexedPng(palette, values)}, {"map.png", map}}, arguments);
    ASSERT_EQ(rgb.Result.ExitStatus, 0) << rgb.Result.Err;
    EXPECT_EQ(Outputs(rgb), Outputs(twin));
  }
}

}  // namespace
}  // namespace vexlume::test
