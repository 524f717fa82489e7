// One picture in every stored form the converter reads: the form is the reader's business, so the
// three files, and what the run prints, are the same byte for byte in every packing and with colour
// maps of four and of five columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bmp_pictures.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

// 151 × 21 pixels of 16 values: stretches of repeats and of changing values, so that the RLE forms
// hold encoded and absolute runs; an odd width, so that the 4-bit forms end every row in a half byte.
constexpr uint32_t kWidth = 151;
constexpr uint32_t kHeight = 21;

PixelRows PictureValues() {
  PixelRows rows(kHeight, Bytes(kWidth));
  uint32_t noise = 7;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      rows[y][x] = static_cast<uint8_t>(x % 50 < 30 ? (x / 6 + y) % 16 : (noise >> 16) % 16);
    }
  return rows;
}

Bytes Joined(const PixelRows& rows) {
  Bytes joined;
  for (const Bytes& row : rows) joined.insert(joined.end(), row.begin(), row.end());
  return joined;
}

// A colour map of `columns` columns whose row y holds colours of the picture's line y.
Bytes ColourMap(const std::vector<PaletteEntry>& palette, unsigned columns) {
  Bytes values;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (unsigned c = 0; c < columns; ++c) values.push_back(static_cast<uint8_t>((y + 3 * c) % 16));
  return PlainBmp(columns, kHeight, 8, palette, values);
}

struct Form {
  const char* Name;
  std::string File;
  test::Bytes Bytes;
};

std::vector<Form> Forms(const std::vector<PaletteEntry>& palette) {
  const PixelRows rows = PictureValues();
  return {
      {"8-bit BMP", "pic.bmp", PlainBmp(kWidth, kHeight, 8, palette, Joined(rows))},
      {"4-bit BMP", "pic.bmp", PlainBmp(kWidth, kHeight, 4, palette, Joined(rows))},
      {"RLE8 BMP", "pic.bmp", BuildBmp(RleEncodedBmp(rows, 8, palette))},
      {"RLE4 BMP", "pic.bmp", BuildBmp(RleEncodedBmp(rows, 4, palette))},
      {"8-bit indexed PNG", "pic.png", IndexedPng(palette, rows, 8)},
      {"4-bit indexed PNG", "pic.png", IndexedPng(palette, rows, 4)},
  };
}

bool AllZero(const Bytes& bytes) { return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }); }

TEST(PictureForms, EveryFormGivesTheSameFiles) {
  const std::vector<PaletteEntry> palette = DistinctPalette(16);
  const std::vector<Form> forms = Forms(palette);
  // The readers agree on the pixels before the runs are compared.
  for (const Form& form : forms) {
    SCOPED_TRACE(form.Name);
    const IndexedImage image = form.File == "pic.png" ? LoadPngBytes(form.Bytes) : LoadBmpBytes(form.Bytes);
    ASSERT_EQ(KeptPixels(image), PictureValues());
  }
  const NamedFiles maps = {{"map4.bmp", ColourMap(palette, 4)}, {"map5.bmp", ColourMap(palette, 5)}};
  // With a colour map the register tables are filled, and with five columns some cells marked: the
  // comparison covers every file.
  struct Case {
    std::vector<std::string> Options;
    bool RegistersFilled;
    bool CellsMarked;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"-r"}, false, false},
      {{"-h"}, false, false},
      {{"-c", "map4.bmp"}, true, false},
      {{"-c", "map5.bmp"}, true, true},
      {{"-r", "-c", "map5.bmp"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Options));
    const MemoryRun reference = ConvertInMemory(forms[0].Bytes, forms[0].File, c.Options, maps);
    ASSERT_EQ(reference.Result.ExitStatus, 0) << reference.Result.Err;
    EXPECT_EQ(AllZero(reference.File("pic.col")), !c.RegistersFilled);
    EXPECT_EQ(AllZero(reference.File("pic.inv")), !c.CellsMarked);
    for (const Form& form : forms) {
      SCOPED_TRACE(form.Name);
      const MemoryRun run = ConvertInMemory(form.Bytes, form.File, c.Options, maps);
      EXPECT_EQ(run.Result.ExitStatus, 0) << run.Result.Err;
      EXPECT_EQ(run.Result.Out, reference.Result.Out);
      EXPECT_EQ(run.Result.Err, reference.Result.Err);
      for (const char* output : {"pic.mic", "pic.col", "pic.inv"}) EXPECT_EQ(run.File(output), reference.File(output)) << output;
    }
  }
}

}  // namespace
}  // namespace vexlume::test
