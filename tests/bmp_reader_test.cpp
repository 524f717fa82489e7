// The BMP reader on pictures built in memory: every header version and stored form, the kept part
// of a picture, and the files it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "image/indexed_image.h"
#include "io/failure.h"
#include "io/files.h"
#include "support/bmp_pictures.h"
#include "support/image_fixtures.h"

namespace vexlume::test {
namespace {

// An 8-bit 3 × 2 picture: odd width, so every stored row has a padding byte.
const PixelRows kPicture8 = {{1, 2, 3}, {4, 5, 6}};
// A 4-bit 5 × 2 picture: the last pixel of each row sits alone in the high nibble.
const PixelRows kPicture4 = {{1, 2, 3, 4, 5}, {15, 14, 13, 12, 11}};

void ExpectInvalidBitmap(const Bytes& bytes, const DecodeLimits& limits = {}) {
  try {
    LoadBmpBytes(bytes, limits);
    ADD_FAILURE() << "loaded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Kind(), FailureKind::InvalidGraphic);
    EXPECT_EQ(failure.Message(), "Bitmap image is not valid: \"picture.bmp\"");
  }
}

TEST(BmpReader, EveryHeaderVersionGivesTheSamePicture) {
  for (uint32_t headerSize : {12u, 16u, 36u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    SCOPED_TRACE(headerSize);
    BmpFields fields = UncompressedBmp(kPicture8, 8);
    fields.HeaderSize = headerSize;
    const IndexedImage image = LoadBmpBytes(BuildBmp(fields));
    EXPECT_EQ(image.Width(), 3u);
    EXPECT_EQ(image.Height(), 2u);
    EXPECT_EQ(image.Format(), PixelFormat::EightBit);
    EXPECT_EQ(KeptPixels(image), kPicture8);
    // Headers without a colour count imply 256 colours; the palette then ends where the pixels begin.
    ASSERT_EQ(image.PaletteSize(), fields.Palette.size());
    for (size_t i = 0; i < fields.Palette.size(); ++i) EXPECT_EQ(image.Entries()[i], fields.Palette[i]);
  }
}

TEST(BmpReader, RowOrderAndNibbleOrder) {
  struct Case {
    const PixelRows& Rows;
    int Bits;
    RowOrder Order;
  };
  for (const Case& c : {Case{kPicture8, 8, RowOrder::BottomUp}, Case{kPicture8, 8, RowOrder::TopDown},
                        Case{kPicture4, 4, RowOrder::BottomUp}, Case{kPicture4, 4, RowOrder::TopDown}}) {
    SCOPED_TRACE(testing::Message() << c.Bits << " bits, top down " << (c.Order == RowOrder::TopDown));
    const IndexedImage image = LoadBmpBytes(BuildBmp(UncompressedBmp(c.Rows, c.Bits, c.Order)));
    EXPECT_EQ(image.BitsPerPixel(), c.Bits);
    EXPECT_EQ(image.Height(), c.Rows.size());
    EXPECT_EQ(KeptPixels(image), c.Rows);
  }
  // The stored form of 4-bit rows: left pixel in the high nibble, the unused nibble clear.
  const IndexedImage image = LoadBmpBytes(BuildBmp(UncompressedBmp(kPicture4, 4)));
  EXPECT_EQ(image.PixelValueRow(0)[0], 0x12);
  EXPECT_EQ(image.PixelValueRow(1)[2], 0xB0);
}

TEST(BmpReader, ColoursUsedZeroMeansAllThePixelSizeAllows) {
  BmpFields fields = UncompressedBmp(kPicture4, 4);
  fields.ColoursUsed = 0;
  EXPECT_EQ(LoadBmpBytes(BuildBmp(fields)).PaletteSize(), 16u);
}

TEST(BmpReader, PixelValuesPastThePaletteAreKept) {
  BmpFields fields = UncompressedBmp({{200, 1}}, 8);
  fields.Palette = DistinctPalette(2);
  EXPECT_EQ(KeptPixels(LoadBmpBytes(BuildBmp(fields))), (PixelRows{{200, 1}}));
}

TEST(BmpReader, Rle8DecodesEveryEscape) {
  const IndexedImage image = LoadBmpBytes(BuildBmp(Rle8Picture()));
  EXPECT_EQ(image.Format(), PixelFormat::EightBit);
  EXPECT_EQ(KeptPixels(image), Rle8Pixels());
}

TEST(BmpReader, Rle4DecodesEveryEscape) {
  const IndexedImage image = LoadBmpBytes(BuildBmp(Rle4Picture()));
  EXPECT_EQ(image.Format(), PixelFormat::FourBit);
  EXPECT_EQ(KeptPixels(image), Rle4Pixels());
}

TEST(BmpReader, OtherPixelSizesLoadTheirHeaderOnly) {
  for (int bits : {1, 2, 16, 24, 32, 64}) {
    SCOPED_TRACE(bits);
    BmpFields fields = UncompressedBmp({{0, 1, 0}, {1, 0, 1}}, 1);
    fields.Bits = static_cast<uint16_t>(bits);
    fields.Palette.clear();
    fields.PixelData.assign((3 * bits + 31) / 32 * 4 * 2, 0);
    if (bits == 16) {
      fields.Compression = kBmpBitFields;
      fields.BitFieldMasks = true;
    }
    const IndexedImage image = LoadBmpBytes(BuildBmp(fields));
    EXPECT_EQ(image.Format(), PixelFormat::Neither);
    EXPECT_EQ(image.BitsPerPixel(), bits);
    EXPECT_EQ(image.Width(), 3u);
    EXPECT_EQ(image.Height(), 2u);
    EXPECT_FALSE(image.HasPixels());
    // Even so, their pixel data must be in the file.
    fields.PixelData.pop_back();
    ExpectInvalidBitmap(BuildBmp(fields));
  }
}

TEST(BmpReader, InvalidBitmapsAreRefused) {
  for (const auto& [name, bytes] : InvalidBitmaps()) {
    SCOPED_TRACE(name);
    ExpectInvalidBitmap(bytes);
  }
}

TEST(BmpReader, PictureOverTheSizeLimitsKeepsItsHeaderOnly) {
  for (const DecodeLimits& limits : {DecodeLimits{.MaxWidth = 2}, DecodeLimits{.MaxHeight = 1}}) {
    // Over the limits the pixels are not read: RLE data may be missing altogether.
    BmpFields rle = Rle4Picture();
    rle.PixelData.clear();
    for (const BmpFields& fields : {UncompressedBmp(kPicture8, 8), rle}) {
      const IndexedImage image = LoadBmpBytes(BuildBmp(fields), limits);
      EXPECT_FALSE(image.HasPixels());
      EXPECT_EQ(image.Width(), static_cast<uint32_t>(fields.Width));
      EXPECT_EQ(image.BitsPerPixel(), fields.Bits);
    }
    // Stored rows that cannot be in the file make no valid bitmap, at any size.
    BmpFields cut = UncompressedBmp(kPicture8, 8);
    cut.PixelData.pop_back();
    ExpectInvalidBitmap(BuildBmp(cut), limits);
  }
}

// Rows of which nothing is kept are not read, however many there are: a picture of no columns, and
// one whose columns are all dropped. The files are made up on the fly, so that a reader that went
// through the stored rows would deliver their bytes. (A loop over rows of no bytes at all delivers
// nothing; only its time would show it.)
TEST(BmpReader, RowsOfNoKeptColumnsAreNotRead) {
  struct Case {
    const char* What;
    int32_t Width;
    int32_t Height;
    DecodeLimits Limits;
  };
  const Case cases[] = {
      {"a billion rows of no columns", 0, 0x40000000, {}},
      {"four million rows of 16 columns, none kept", 16, 1 << 22, {.KeepColumns = 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    BmpFields fields = UncompressedBmp(kPicture8, 8);
    fields.Width = c.Width;
    fields.Height = c.Height;
    fields.PixelData.clear();
    const Bytes headers = BuildBmp(fields);
    const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(c.Width)} * 8 + 31) / 32 * 4;
    GeneratedFile file(headers.size() + rowBytes * static_cast<uint32_t>(c.Height), [&](uint64_t offset) {
      return offset < headers.size() ? headers[offset] : static_cast<uint8_t>(offset % 251);
    });
    const IndexedImage image = ReadBmp(file, c.Limits);
    EXPECT_EQ(image.Width(), static_cast<uint32_t>(c.Width));
    EXPECT_EQ(image.Height(), static_cast<uint32_t>(c.Height));
    EXPECT_EQ(image.KeptWidth(), 0u);
    EXPECT_EQ(image.KeptHeight(), static_cast<uint32_t>(c.Height));
    // The headers and the palette, some fields of them twice at most; a single stored row more would
    // show.
    EXPECT_LE(file.BytesDelivered(), 2 * headers.size());
  }
}

TEST(BmpReader, CroppingKeepsTheTopLeftPixels) {
  const std::map<std::string, BmpFields> pictures = {
      {"8-bit bottom up", UncompressedBmp(kPicture8, 8)},   {"8-bit top down", UncompressedBmp(kPicture8, 8, RowOrder::TopDown)},
      {"4-bit bottom up", UncompressedBmp(kPicture4, 4)},   {"4-bit top down", UncompressedBmp(kPicture4, 4, RowOrder::TopDown)},
      {"RLE8", Rle8Picture()},                           {"RLE4", Rle4Picture()},
  };
  for (const auto& [name, fields] : pictures) {
    const Bytes bytes = BuildBmp(fields);
    const PixelRows whole = KeptPixels(LoadBmpBytes(bytes));
    for (uint32_t columns : {0u, 1u, 3u, 100u}) {
      for (uint32_t rows : {0u, 1u, 2u, 100u}) {
        SCOPED_TRACE(testing::Message() << name << ", keep " << columns << " x " << rows);
        const IndexedImage image = LoadBmpBytes(bytes, {.KeepColumns = columns, .KeepRows = rows});
        EXPECT_EQ(image.Width(), whole[0].size());
        EXPECT_EQ(image.Height(), whole.size());
        PixelRows expected;
        for (size_t y = 0; y < std::min<size_t>(rows, whole.size()); ++y)
          expected.emplace_back(whole[y].begin(), whole[y].begin() + std::min<size_t>(columns, whole[y].size()));
        EXPECT_EQ(KeptPixels(image), expected);
      }
    }
  }
}

// A 100000 × 100000 colour map claims 10 GB of pixels; the file is made up on the fly.
TEST(BmpReader, HugeUncompressedPictureReadsOnlyTheKeptBytes) {
  BmpFields fields;
  fields.Width = 100000;
  fields.Height = 100000;
  fields.Palette = DistinctPalette(256);
  const Bytes headers = BuildBmp(fields);
  const uint64_t pixelOffset = headers.size();
  auto byteAt = [&](uint64_t offset) { return offset < pixelOffset ? headers[offset] : static_cast<uint8_t>(offset % 251); };
  GeneratedFile file(pixelOffset + uint64_t{100000} * 100000, byteAt);

  const IndexedImage image = ReadBmp(file, {.KeepColumns = 5, .KeepRows = 256});
  EXPECT_EQ(image.Width(), 100000u);
  ASSERT_EQ(image.KeptWidth(), 5u);
  ASSERT_EQ(image.KeptHeight(), 256u);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      ASSERT_EQ(image.PixelValue(x, y), byteAt(pixelOffset + uint64_t{99999 - y} * 100000 + x)) << x << ", " << y;
  EXPECT_LT(file.BytesDelivered(), 64u * 1024);
}

// RLE can claim a huge picture in a small file: 100000 lines of 100000 pixels, all but the top one
// ended at once. The stream is longer than one read chunk.
TEST(BmpReader, HugeRlePictureKeepsBoundedPixels) {
  Bytes stream;
  for (int i = 0; i < 99999; ++i) stream.insert(stream.end(), {0, 0});
  stream.insert(stream.end(), {3, 9, 0, 1});
  const Bytes bytes = BuildBmp(RleBmp(8, 100000, 100000, stream));

  const IndexedImage image = LoadBmpBytes(bytes, {.KeepColumns = 5, .KeepRows = 2});
  EXPECT_EQ(KeptPixels(image), (PixelRows{{9, 9, 9, 0, 0}, {0, 0, 0, 0, 0}}));
  try {
    LoadBmpBytes(bytes);
    ADD_FAILURE() << "kept 10 GB";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Kind(), FailureKind::PictureTooLarge);
    EXPECT_EQ(failure.Message(),
              "Picture of 100000 x 100000 pixels needs 10000000000 bytes to load, more than 33554432: \"picture.bmp\"");
  }
}

}  // namespace
}  // namespace vexlume::test
