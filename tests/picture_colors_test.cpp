// Pictures read as sRGB colours a row at a time, as vexlume-fit reads them: PNG of every kind, BMP of
// 4, 8, 24 and 32 bits, JPEG scaled while it is decoded; and what each refuses.
#include "image/picture_colors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/decode_bounds.h"
#include "io/failure.h"
#include "support/memory_files.h"
#include "support/image_fixtures.h"
#include "support/jpeg_files.h"

namespace vexlume::test {
namespace {

// Every row, and the sizes that the reader gave and was asked for.
class CollectedPicture final : public RgbRowSink {
 public:
  // The scale is counted in eighths of the stored size: 8 asks for the full picture, 4 for half of
  // it, 1 for an eighth.
  explicit CollectedPicture(unsigned eighths = 8) : Eighths_(eighths) {}
  unsigned EighthsWanted(uint32_t width, uint32_t height) override {
    // The stored size is kept apart from Begin's, because a scaled read gives two different sizes
    // and the JPEG test checks both.
    StoredWidth = width, StoredHeight = height;
    return Eighths_;
  }
  // Row and Pixel both take the row length from this Width, so Begin has to come before the first
  // row.
  void Begin(uint32_t w, uint32_t h) override { Width = w, Height = h; }
  void Row(uint32_t y, const uint8_t* row) override {
    // Compares the row's number with the count of rows before it, then counts it: rows must come
    // from the top, with no gap and no repeat.
    EXPECT_EQ(y, RowsSeen++);
    Rgb.insert(Rgb.end(), row, row + size_t{Width} * 3);
  }
  // Packs a pixel as 0xRRGGBB. Nothing checks the range, so x must be below Width and y below
  // RowsSeen.
  uint32_t Pixel(uint32_t x, uint32_t y) const {
    const uint8_t* p = &Rgb[(size_t{y} * Width + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }

  uint32_t StoredWidth = 0, StoredHeight = 0, Width = 0, Height = 0, RowsSeen = 0;
  std::vector<uint8_t> Rgb;

 private:
  unsigned Eighths_;
};

// Puts the bytes in a memory file system under the name and lets the name choose the reader,
// whatever the content is. A Failure passes through to the caller, and ReadFailure relies on that.
CollectedPicture Read(const Bytes& bytes, const std::string& name, unsigned eighths = 8) {
  MemoryFileSystem files;
  files.Files[name] = bytes;
  CollectedPicture picture(eighths);
  ReadPictureColors(files, name, ReaderNamedBy(name), picture);
  return picture;
}

// Gives back the Failure that Read throws. If the picture is read after all, the test is marked as
// failed and an empty Failure returned, so that the caller's checks can still run. Exceptions of
// other types are not caught here.
Failure ReadFailure(const Bytes& bytes, const std::string& name) {
  try {
    Read(bytes, name);
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << name << " was read";
  return Failure(FailureKind::InvalidGraphic, "");
}

// A 7 x 5 picture of distinct colours, 3 bytes a pixel, rows from the top.
constexpr uint32_t kWidth = 7, kHeight = 5;
// Red tells the column and green the row, so a pixel out of place shows. All values fit a byte:
// the last pixel (6, 4) is 216, 240, 176.
std::vector<uint8_t> Colors() {
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) rgb.insert(rgb.end(), {uint8_t(x * 36), uint8_t(y * 60), uint8_t(200 - x * y)});
  return rgb;
}
// The same packing as CollectedPicture::Pixel, so that the two compare directly.
uint32_t ColorAt(const std::vector<uint8_t>& rgb, uint32_t x, uint32_t y) {
  const uint8_t* p = &rgb[(size_t{y} * kWidth + x) * 3];
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

TEST(PictureColors, PngOfEveryKindGivesItsColours) {
  const std::vector<uint8_t> rgb = Colors();
  auto fieldsOf = [](int colorType, int bitDepth) {
    PngFields fields;
    fields.Width = kWidth, fields.Height = kHeight, fields.ColorType = colorType, fields.BitDepth = bitDepth;
    return fields;
  };
  PngFields truecolour = fieldsOf(kPngRgb, 8), withAlpha = fieldsOf(kPngRgba, 16), grey = fieldsOf(kPngGrey, 2),
            indexed = fieldsOf(kPngIndexed, 8);
  for (uint32_t y = 0; y < kHeight; ++y) {
    std::vector<uint16_t> row, rowWithAlpha, greyRow, indexRow;
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t* p = &rgb[(size_t{y} * kWidth + x) * 3];
      row.insert(row.end(), {p[0], p[1], p[2]});
      // 16-bit samples to their nearest byte (v × 257 is byte v; less than half of 257 off rounds
      // back to it); half the pixels fully transparent, drawn over black.
      const bool clear = (x + y) % 2 == 0;
      // Red 36 becomes 36 × 257 + 128 = 9380, and 9380 / 257 = 36.498 rounds to 36. Green 60
      // becomes 15292, which rounds back to 60, while its high byte alone would be 59. Red 255 and
      // green 0 are left exact, as the shift would leave the 16-bit range.
      rowWithAlpha.insert(rowWithAlpha.end(), {uint16_t(p[0] * 257 + (p[0] < 255 ? 128 : 0)),
                                               uint16_t(p[1] * 257 - (p[1] > 0 ? 128 : 0)), uint16_t(p[2] * 257),
                                               uint16_t(clear ? 0 : 0xFFFF)});
      greyRow.push_back(static_cast<uint16_t>((x + y) % 4));
      // Each pixel has a palette entry of its own, appended in the same order, so the indices run
      // from 0 to 34.
      indexRow.push_back(static_cast<uint16_t>(y * kWidth + x));
      indexed.Palette.push_back(PaletteEntry{p[0], p[1], p[2], 0});
    }
    truecolour.Samples.push_back(row);
    withAlpha.Samples.push_back(rowWithAlpha);
    grey.Samples.push_back(greyRow);
    indexed.Samples.push_back(indexRow);
  }
  for (const PngFields* fields : {&truecolour, &indexed}) {
    const CollectedPicture picture = Read(BuildPng(*fields), "p.png");
    ASSERT_EQ(picture.Width, kWidth);
    ASSERT_EQ(picture.Height, kHeight);
    EXPECT_EQ(picture.Rgb, rgb) << "colour type " << fields->ColorType;
  }
  const CollectedPicture alpha = Read(BuildPng(withAlpha), "p.png");
  const CollectedPicture levels = Read(BuildPng(grey), "p.png");
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      // A sink that takes no alpha is given the picture over black.
      EXPECT_EQ(alpha.Pixel(x, y), (x + y) % 2 == 0 ? 0u : ColorAt(rgb, x, y)) << x << ", " << y;
      // The four levels of 2 bits spread evenly over a byte: 0, 85, 170 and 255. Pixel (2, 1) has
      // level 3 and must come out white.
      const uint32_t level = (x + y) % 4 * 0x55;
      EXPECT_EQ(levels.Pixel(x, y), level << 16 | level << 8 | level) << x << ", " << y;
    }
}

TEST(PictureColors, BmpOfFourEightTwentyFourAndThirtyTwoBitsGivesItsColours) {
  const std::vector<uint8_t> rgb = Colors();
  PixelRows values(kHeight, std::vector<uint8_t>(kWidth));
  std::vector<PaletteEntry> palette;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The sum is at most 6 + 4 = 10, so each value fits the 4 bits of the smaller depth.
      values[y][x] = static_cast<uint8_t>((x + y) % 16);
    }
  for (unsigned v = 0; v < 16; ++v) palette.push_back(PaletteEntry{uint8_t(v * 16), uint8_t(255 - v), uint8_t(v), 0});
  enum class Layout { Bgr, EightBitFields, TenBitFields };
  auto direct = [&](int bits, Layout layout) {
    BmpFields fields;
    // A negative height means rows stored from the top, so they are appended in the order of
    // Colors. The palette pictures below have a positive height and store theirs from the bottom.
    fields.Width = int32_t(kWidth), fields.Height = -int32_t(kHeight), fields.Bits = uint16_t(bits);
    // BMP rows are padded to a multiple of 4 bytes: 7 pixels of 24 bits take 21 bytes and are
    // stored in 24, while 7 of 32 bits fill 28 exactly.
    const size_t stride = (kWidth * bits / 8 + 3) / 4 * 4;
    for (uint32_t y = 0; y < kHeight; ++y) {
      Bytes row(stride, 0);
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t* p = &rgb[(size_t{y} * kWidth + x) * 3];
        uint8_t* out = &row[x * bits / 8];
        // Blue, green, red from the lowest bits: the usual layout of 24 and 32 bits.
        uint32_t pixel = uint32_t{p[2]} | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16;
        // Each byte sits in the upper 8 of its field's 10 bits, and blue's two spare bits are set.
        // The reader must return those upper bits: red 216 is stored as 864, which scaled by 255 /
        // 1023 would round to 215.
        if (layout == Layout::TenBitFields) pixel = uint32_t{p[0]} << 22 | uint32_t{p[1]} << 12 | uint32_t{p[2]} << 2 | 3;
        // Lowest byte first; at 24 bits the loop stops after three bytes.
        for (int i = 0; i < bits / 8; ++i) out[i] = static_cast<uint8_t>(pixel >> (8 * i));
      }
      fields.PixelData.insert(fields.PixelData.end(), row.begin(), row.end());
    }
    // The masks, in the order red, green, blue, must match the shifts above. EightBitFields stores
    // the same pixel bytes as plain 32-bit Bgr, so both must read alike.
    if (layout != Layout::Bgr) {
      fields.Compression = 3;
      fields.BitFieldMasks = true;
      fields.Masks = layout == Layout::TenBitFields ? std::array<uint32_t, 3>{0x3FF00000, 0x000FFC00, 0x000003FF}
                                                    : std::array<uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF};
    }
    return BuildBmp(fields);
  };
  for (const auto& [bits, layout] : {std::pair{24, Layout::Bgr}, {32, Layout::Bgr}, {32, Layout::EightBitFields},
                                     {32, Layout::TenBitFields}}) {
    const CollectedPicture picture = Read(direct(bits, layout), "p.bmp");
    EXPECT_EQ(picture.Rgb, rgb) << bits << " bits, layout " << int(layout);
  }
  for (const int bits : {4, 8}) {
    BmpFields fields;
    fields.Width = int32_t(kWidth), fields.Height = int32_t(kHeight), fields.Bits = uint16_t(bits);
    fields.Palette = palette;
    fields.PixelData = StoredRows(values, bits, RowOrder::BottomUp);
    const CollectedPicture picture = Read(BuildBmp(fields), "p.bmp");
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const PaletteEntry& e = palette[values[y][x]];
        EXPECT_EQ(picture.Pixel(x, y), uint32_t{e.Red} << 16 | uint32_t{e.Green} << 8 | e.Blue) << bits << " bits";
      }
  }
  EXPECT_EQ(ReadFailure(PlainBmp(8, 8, 1, DistinctPalette(2)), "p.bmp").Message(),
            "Only 4, 8, 24 and 32 bits per pixel are read: \"p.bmp\" (1 bits per pixel)");
}

// Colour blocks of 16 x 16 pixels, which JPEG keeps well.
std::vector<uint8_t> Blocks(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // The three colours run in diagonals, so blocks that share an edge always differ.
      const unsigned block = (x / 16 + y / 16) % 3;
      rgb.insert(rgb.end(), {uint8_t(block == 0 ? 220 : 30), uint8_t(block == 1 ? 200 : 40), uint8_t(block == 2 ? 210 : 50)});
    }
  return rgb;
}

TEST(PictureColors, JpegIsDecodedAtTheScaleAskedForInEveryColourSpace) {
  const uint32_t width = 96, height = 64;
  const std::vector<uint8_t> rgb = Blocks(width, height);
  // CMYK with Adobe's marker stored inverted, without it as it is.
  for (const JpegKind kind :
       {JpegKind::Baseline, JpegKind::Progressive, JpegKind::Grey, JpegKind::Cmyk, JpegKind::PlainCmyk}) {
    const Bytes jpeg = EncodeJpeg(width, height, rgb, kind);
    for (const unsigned eighths : {8u, 4u, 1u}) {
      SCOPED_TRACE(::testing::Message() << "kind " << int(kind) << ", " << eighths << " eighths");
      const CollectedPicture picture = Read(jpeg, "p.jpg", eighths);
      EXPECT_EQ(picture.StoredWidth, width);
      EXPECT_EQ(picture.StoredHeight, height);
      // Both sides divide by 8, so no rounding comes in: one eighth of 96 x 64 is 12 x 8.
      ASSERT_EQ(picture.Width, width * eighths / 8);
      ASSERT_EQ(picture.Height, height * eighths / 8);
      ASSERT_EQ(picture.RowsSeen, picture.Height);
      // The middle of a block keeps its colour (grey pictures their green).
      const uint32_t x = picture.Width / 12, y = picture.Height / 8;
      const uint8_t* p = &picture.Rgb[(size_t{y} * picture.Width + x) * 3];
      // The point lies in the top left block at each scale: (8, 8) at full size, (4, 4) at half,
      // (1, 1) at an eighth. That block has number 0, hence 220, 40, 50.
      const uint8_t wanted[3] = {220, 40, 50};
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p[c], kind == JpegKind::Grey ? wanted[1] : wanted[c], 12) << "channel " << c;
    }
  }
}

TEST(PictureColors, DamagedAndOversizedPicturesAreRefusedNamingTheFile) {
  const Bytes jpeg = EncodeJpeg(96, 64, Blocks(96, 64), JpegKind::Baseline);
  // The cut leaves the header whole but loses the end of the data. The message must give the
  // length of the cut file as the place where it ends.
  const Failure cut = ReadFailure(Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), "cut.jpg");
  EXPECT_EQ(cut.Kind(), FailureKind::JpegError);
  EXPECT_EQ(cut.Message(), "The JPEG file is truncated: \"cut.jpg\" (at byte " + std::to_string(jpeg.size() / 2) +
                               ", before the end of its picture)");
  EXPECT_EQ(ReadFailure({0xFF, 0xD8, 0xFF}, "short.jpg").Kind(), FailureKind::JpegError);

  // A JPEG header claiming 20000 x 20000 pixels: refused before anything is decoded.
  Bytes huge = jpeg;
  // Finds the baseline frame header, marker FF C0. After the marker come two bytes of length and
  // one of precision, then height and width, high byte first, at i + 5 and i + 7. The loop's bound
  // keeps i + 8 inside the file.
  for (size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 20000 >> 8;
      huge[i + 6] = huge[i + 8] = 20000 & 0xFF;
      break;
    }
  const Failure tooLarge = ReadFailure(huge, "huge.jpg");
  EXPECT_EQ(tooLarge.Kind(), FailureKind::PictureTooLarge);
  EXPECT_EQ(tooLarge.Message(), "The picture is too large to decode: \"huge.jpg\" (20000 x 20000 pixels, more than " +
                                    std::to_string(kMaxDecodedPixels) + ")");

  PngFields png = PatternedPng(kPngRgb, 8, 20, 20);
  const Bytes pngBytes = BuildPng(png);
  // The 30 bytes are more than the 12 of PNG's closing chunk, so the chunk before it is damaged
  // too.
  EXPECT_EQ(ReadFailure(Bytes(pngBytes.begin(), pngBytes.end() - 30), "cut.png").Kind(), FailureKind::PngError);
  // A BMP named .png goes to the PNG reader and fails there, as the name decides.
  EXPECT_EQ(ReadFailure(PlainBmp(8, 8, 8, DistinctPalette(4)), "p.png").Kind(), FailureKind::PngError);
  EXPECT_EQ(ReadFailure({'B', 'M', 0}, "p.bmp").Kind(), FailureKind::InvalidGraphic);
}

}  // namespace
}  // namespace vexlume::test
