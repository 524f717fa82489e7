#include <gtest/gtest.h>

#include <chrono>

#include <map>
#include <string>
#include <vector>

#include "image/indexed_image.h"
#include "io/failure.h"
#include "io/files.h"
#include "support/image_fixtures.h"

namespace vexlume::test {
namespace {

constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;

// An 8-bit 3 × 2 picture: odd width, so every stored row has a padding byte.
const PixelRows kPicture8 = {{1, 2, 3}, {4, 5, 6}};
// A 4-bit 5 × 2 picture: the last pixel of each row sits alone in the high nibble.
const PixelRows kPicture4 = {{1, 2, 3, 4, 5}, {15, 14, 13, 12, 11}};

BmpFields Uncompressed(const PixelRows& rows, int bits, RowOrder order = RowOrder::BottomUp) {
  BmpFields fields;
  fields.width = static_cast<int32_t>(rows[0].size());
  fields.height = static_cast<int32_t>(rows.size()) * (order == RowOrder::TopDown ? -1 : 1);
  fields.bits = static_cast<uint16_t>(bits);
  fields.palette = DistinctPalette(bits == 4 ? 16 : 7);
  fields.pixelData = StoredRows(rows, bits, order);
  return fields;
}

BmpFields Rle(int bits, int32_t width, int32_t height, Bytes stream) {
  BmpFields fields;
  fields.width = width;
  fields.height = height;
  fields.bits = static_cast<uint16_t>(bits);
  fields.compression = bits == 8 ? kRle8 : kRle4;
  fields.palette = DistinctPalette(16);
  fields.pixelData = std::move(stream);
  return fields;
}

// Every escape of RLE8: an even absolute run, an odd one with its padding byte, an early end of line,
// a delta, an early end of picture.
BmpFields Rle8Picture() {
  return Rle(8, 4, 5,
             {0, 4, 1, 2, 3, 4, 0, 0,        // bottom row: absolute run of 4, end of line
              1, 7, 0, 3, 1, 2, 3, 0, 0, 0,  // encoded run, absolute run of 3 and its padding
              1, 5, 0, 0,                    // a row left short
              1, 6, 0, 2, 2, 1,              // delta: 2 right, 1 up, to (3, top row)
              1, 9, 0, 1});                  // end of picture
}
const PixelRows kRle8Pixels = {{0, 0, 0, 9}, {6, 0, 0, 0}, {5, 0, 0, 0}, {7, 1, 2, 3}, {1, 2, 3, 4}};

// RLE4 with nibble runs of odd lengths; an absolute run of 3 pixels takes 2 bytes and no padding,
// one of 5 takes 3 bytes and a padding byte.
BmpFields Rle4Picture() {
  return Rle(4, 5, 5,
             {5, 0x12, 0, 0,                         // encoded run alternating 1, 2
              0, 5, 0x34, 0x56, 0x70, 0, 0, 0,       // absolute 5 + padding
              0, 3, 0x89, 0xA0, 2, 0xBC, 0, 0,       // absolute 3 without padding, encoded 2
              1, 0xD0, 0, 2, 3, 1, 1, 0xE0, 0, 1});  // delta to (4, top row), end of picture
}
const PixelRows kRle4Pixels = {
    {0, 0, 0, 0, 14}, {13, 0, 0, 0, 0}, {8, 9, 10, 11, 12}, {3, 4, 5, 6, 7}, {1, 2, 1, 2, 1}};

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
    BmpFields fields = Uncompressed(kPicture8, 8);
    fields.headerSize = headerSize;
    const IndexedImage image = LoadBmpBytes(BuildBmp(fields));
    EXPECT_EQ(image.Width(), 3u);
    EXPECT_EQ(image.Height(), 2u);
    EXPECT_EQ(image.Format(), PixelFormat::EightBit);
    EXPECT_EQ(KeptPixels(image), kPicture8);
    // Headers without a colour count imply 256 colours; the palette then ends where the pixels begin.
    ASSERT_EQ(image.PaletteSize(), fields.palette.size());
    for (size_t i = 0; i < fields.palette.size(); ++i) EXPECT_EQ(image.Entries()[i], fields.palette[i]);
  }
}

TEST(BmpReader, RowOrderAndNibbleOrder) {
  struct Case {
    const PixelRows& rows;
    int bits;
    RowOrder order;
  };
  for (const Case& c : {Case{kPicture8, 8, RowOrder::BottomUp}, Case{kPicture8, 8, RowOrder::TopDown},
                        Case{kPicture4, 4, RowOrder::BottomUp}, Case{kPicture4, 4, RowOrder::TopDown}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, top down " << (c.order == RowOrder::TopDown));
    const IndexedImage image = LoadBmpBytes(BuildBmp(Uncompressed(c.rows, c.bits, c.order)));
    EXPECT_EQ(image.BitsPerPixel(), c.bits);
    EXPECT_EQ(image.Height(), c.rows.size());
    EXPECT_EQ(KeptPixels(image), c.rows);
  }
  // The stored form of 4-bit rows: left pixel in the high nibble, the unused nibble clear.
  const IndexedImage image = LoadBmpBytes(BuildBmp(Uncompressed(kPicture4, 4)));
  EXPECT_EQ(image.PixelValueRow(0)[0], 0x12);
  EXPECT_EQ(image.PixelValueRow(1)[2], 0xB0);
}

TEST(BmpReader, ColoursUsedZeroMeansAllThePixelSizeAllows) {
  BmpFields fields = Uncompressed(kPicture4, 4);
  fields.coloursUsed = 0;
  EXPECT_EQ(LoadBmpBytes(BuildBmp(fields)).PaletteSize(), 16u);
}

TEST(BmpReader, PixelValuesPastThePaletteAreKept) {
  BmpFields fields = Uncompressed({{200, 1}}, 8);
  fields.palette = DistinctPalette(2);
  EXPECT_EQ(KeptPixels(LoadBmpBytes(BuildBmp(fields))), (PixelRows{{200, 1}}));
}

TEST(BmpReader, Rle8DecodesEveryEscape) {
  const IndexedImage image = LoadBmpBytes(BuildBmp(Rle8Picture()));
  EXPECT_EQ(image.Format(), PixelFormat::EightBit);
  EXPECT_EQ(KeptPixels(image), kRle8Pixels);
}

TEST(BmpReader, Rle4DecodesEveryEscape) {
  const IndexedImage image = LoadBmpBytes(BuildBmp(Rle4Picture()));
  EXPECT_EQ(image.Format(), PixelFormat::FourBit);
  EXPECT_EQ(KeptPixels(image), kRle4Pixels);
}

TEST(BmpReader, OtherPixelSizesLoadTheirHeaderOnly) {
  for (int bits : {1, 2, 16, 24, 32, 64}) {
    SCOPED_TRACE(bits);
    BmpFields fields = Uncompressed({{0, 1, 0}, {1, 0, 1}}, 1);
    fields.bits = static_cast<uint16_t>(bits);
    fields.palette.clear();
    fields.pixelData.assign((3 * bits + 31) / 32 * 4 * 2, 0);
    if (bits == 16) {
      fields.compression = kBitFields;
      fields.bitFieldMasks = true;
    }
    const IndexedImage image = LoadBmpBytes(BuildBmp(fields));
    EXPECT_EQ(image.Format(), PixelFormat::Neither);
    EXPECT_EQ(image.BitsPerPixel(), bits);
    EXPECT_EQ(image.Width(), 3u);
    EXPECT_EQ(image.Height(), 2u);
    EXPECT_FALSE(image.HasPixels());
    // Even so, their pixel data must be in the file.
    fields.pixelData.pop_back();
    ExpectInvalidBitmap(BuildBmp(fields));
  }
}

TEST(BmpReader, InvalidBitmapsAreRefused) {
  auto with = [](BmpFields fields, auto change) {
    change(fields);
    return BuildBmp(fields);
  };
  const BmpFields plain = Uncompressed(kPicture8, 8);
  Bytes badSignature = BuildBmp(plain);
  badSignature[1] = 'A';
  Bytes paletteCut = with(plain, [](BmpFields& f) { f.palette = DistinctPalette(256); });
  paletteCut.resize(14 + 40 + 4 * 100);
  Bytes pixelsCut = BuildBmp(plain);
  pixelsCut.pop_back();
  Bytes offsetPastTheEnd = BuildBmp(plain);
  offsetPastTheEnd[11] = 0x10;  // 4096 and more
  Bytes infoHeaderCut = BuildBmp(plain);
  infoHeaderCut.resize(30);

  const std::map<std::string, Bytes> cases = {
      {"bad signature", badSignature},
      {"empty file", {}},
      {"file header only", Bytes(badSignature.begin(), badSignature.begin() + 14)},
      {"info header cut", infoHeaderCut},
      {"header size 66", with(plain, [](BmpFields& f) { f.headerSize = 66; })},
      {"header size 8", with(plain, [](BmpFields& f) { f.headerSize = 8; })},
      {"planes 2", with(plain, [](BmpFields& f) { f.planes = 2; })},
      {"bits 30000", with(plain, [](BmpFields& f) { f.bits = 30000; })},
      {"bits 0", with(plain, [](BmpFields& f) { f.bits = 0; })},
      {"bits 3", with(plain, [](BmpFields& f) { f.bits = 3; })},
      {"negative width", with(plain, [](BmpFields& f) { f.width = -3; })},
      {"height INT32_MIN", with(plain, [](BmpFields& f) { f.height = INT32_MIN; })},
      {"more colours than 8 bits allow", with(plain, [](BmpFields& f) { f.coloursUsed = 257; })},
      {"RLE8 with 4 bits", with(plain, [](BmpFields& f) { f.compression = kRle8, f.bits = 4; })},
      {"bit fields with 8 bits", with(plain, [](BmpFields& f) { f.compression = kBitFields; })},
      {"JPEG compression", with(plain, [](BmpFields& f) { f.compression = 4; })},
      {"OS/2 2.x Huffman",
       with(plain, [](BmpFields& f) { f.headerSize = 64, f.bits = 16, f.compression = kBitFields, f.pixelData.resize(16); })},
      {"palette past the end of the file", paletteCut},
      {"pixel data past the end of the file", pixelsCut},
      {"pixel offset past the end of the file", offsetPastTheEnd},
      {"RLE top down", with(Rle8Picture(), [](BmpFields& f) { f.height = -f.height; })},
      {"RLE stream without end of picture", with(Rle8Picture(), [](BmpFields& f) { f.pixelData.resize(f.pixelData.size() - 2); })},
      {"RLE8 encoded run past the right edge", with(Rle8Picture(), [](BmpFields& f) { f.pixelData = {5, 1, 0, 1}; })},
      {"RLE8 absolute run past the right edge", with(Rle8Picture(), [](BmpFields& f) { f.pixelData = {2, 1, 0, 3, 1, 2, 3, 0, 0, 1}; })},
      {"RLE4 encoded run past the right edge", with(Rle4Picture(), [](BmpFields& f) { f.pixelData = {6, 0x11, 0, 1}; })},
      {"RLE4 absolute run past the right edge", with(Rle4Picture(), [](BmpFields& f) { f.pixelData = {1, 0x10, 0, 5, 1, 2, 3, 0, 0, 1}; })},
      {"RLE delta past the right edge", with(Rle8Picture(), [](BmpFields& f) { f.pixelData = {1, 1, 0, 2, 4, 0, 0, 1}; })},
      {"RLE delta above the top", with(Rle8Picture(), [](BmpFields& f) { f.pixelData = {0, 2, 0, 5, 0, 1}; })},
      {"RLE run above the top", with(Rle4Picture(), [](BmpFields& f) { f.pixelData = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x11, 0, 1}; })},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ExpectInvalidBitmap(bytes);
  }
}

TEST(BmpReader, PictureOverTheSizeLimitsKeepsItsHeaderOnly) {
  for (const DecodeLimits& limits : {DecodeLimits{.maxWidth = 2}, DecodeLimits{.maxHeight = 1}}) {
    // Over the limits the pixels are not read: RLE data may be missing altogether.
    BmpFields rle = Rle4Picture();
    rle.pixelData.clear();
    for (const BmpFields& fields : {Uncompressed(kPicture8, 8), rle}) {
      const IndexedImage image = LoadBmpBytes(BuildBmp(fields), limits);
      EXPECT_FALSE(image.HasPixels());
      EXPECT_EQ(image.Width(), static_cast<uint32_t>(fields.width));
      EXPECT_EQ(image.BitsPerPixel(), fields.bits);
    }
    // Stored rows that cannot be in the file make no valid bitmap, at any size.
    BmpFields cut = Uncompressed(kPicture8, 8);
    cut.pixelData.resize(cut.pixelData.size() - 1);
    ExpectInvalidBitmap(BuildBmp(cut), limits);
  }
}

TEST(BmpReader, APictureOfNoColumnsLoadsAtOnceHoweverManyRows) {
  BmpFields fields = Uncompressed(kPicture8, 8);
  fields.width = 0;
  fields.height = 0x40000000;
  fields.pixelData.clear();
  const auto start = std::chrono::steady_clock::now();
  const IndexedImage image = LoadBmpBytes(BuildBmp(fields));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(image.Height(), 0x40000000u);
  EXPECT_EQ(image.KeptWidth(), 0u);
}

TEST(BmpReader, CroppingKeepsTheTopLeftPixels) {
  const std::map<std::string, BmpFields> pictures = {
      {"8-bit bottom up", Uncompressed(kPicture8, 8)},   {"8-bit top down", Uncompressed(kPicture8, 8, RowOrder::TopDown)},
      {"4-bit bottom up", Uncompressed(kPicture4, 4)},   {"4-bit top down", Uncompressed(kPicture4, 4, RowOrder::TopDown)},
      {"RLE8", Rle8Picture()},                           {"RLE4", Rle4Picture()},
  };
  for (const auto& [name, fields] : pictures) {
    const Bytes bytes = BuildBmp(fields);
    const PixelRows whole = KeptPixels(LoadBmpBytes(bytes));
    for (uint32_t columns : {0u, 1u, 3u, 100u}) {
      for (uint32_t rows : {0u, 1u, 2u, 100u}) {
        SCOPED_TRACE(testing::Message() << name << ", keep " << columns << " x " << rows);
        const IndexedImage image = LoadBmpBytes(bytes, {.keepColumns = columns, .keepRows = rows});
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
  fields.width = 100000;
  fields.height = 100000;
  fields.palette = DistinctPalette(256);
  const Bytes headers = BuildBmp(fields);
  const uint64_t pixelOffset = headers.size();
  auto byteAt = [&](uint64_t offset) { return offset < pixelOffset ? headers[offset] : static_cast<uint8_t>(offset % 251); };
  GeneratedFile file(pixelOffset + uint64_t{100000} * 100000, byteAt);

  const IndexedImage image = ReadBmp(file, {.keepColumns = 5, .keepRows = 256});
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
  const Bytes bytes = BuildBmp(Rle(8, 100000, 100000, stream));

  const IndexedImage image = LoadBmpBytes(bytes, {.keepColumns = 5, .keepRows = 2});
  EXPECT_EQ(KeptPixels(image), (PixelRows{{9, 9, 9, 0, 0}, {0, 0, 0, 0, 0}}));
  try {
    LoadBmpBytes(bytes);
    ADD_FAILURE() << "kept 10 GB";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Kind(), FailureKind::PictureTooLarge);
  }
}

// --- The corpus ---

class BmpCorpus : public testing::Test {
 protected:
  void SetUp() override {
    const auto directory = CorpusDirectory();
    if (!directory) {
      GTEST_SKIP() << "no corpus at " << VEXLUME_CORPUS;
    }
    for (const CorpusEntry& entry : ReadCorpusManifest(*directory))
      if (entry.format == "bmp") entries_.push_back(entry);
    ASSERT_FALSE(entries_.empty());
  }
  std::vector<CorpusEntry> Expecting(const std::string& expect) const {
    std::vector<CorpusEntry> found;
    for (const CorpusEntry& entry : entries_)
      if (entry.expect == expect) found.push_back(entry);
    return found;
  }
  Bytes PixelsOf(const std::string& name) const {
    for (const CorpusEntry& entry : entries_)
      if (entry.name == name) return JoinedPixels(LoadCorpusFile(entry));
    ADD_FAILURE() << name << " is not in the manifest";
    return {};
  }

  std::vector<CorpusEntry> entries_;
};

TEST_F(BmpCorpus, ConvertFilesHoldTheirPixels) {
  for (const CorpusEntry& entry : Expecting("convert")) {
    SCOPED_TRACE(entry.name);
    IndexedImage image;
    ASSERT_NO_THROW(image = LoadCorpusFile(entry));
    EXPECT_NE(image.Format(), PixelFormat::Neither);
    EXPECT_EQ(image.KeptWidth(), image.Width());
    EXPECT_EQ(image.KeptHeight(), image.Height());
    if (!entry.pixelsSha256.empty()) {
      EXPECT_EQ(Sha256Hex(JoinedPixels(image)), entry.pixelsSha256);
    }
  }
}

TEST_F(BmpCorpus, SamePicturesGiveTheSamePixels) {
  const Bytes pal8 = PixelsOf("bmpsuite/g/pal8.bmp");
  ASSERT_EQ(pal8.size(), 127u * 64);
  for (const char* name : {"pal8-0", "pal8os2", "pal8rle", "pal8topdown", "pal8v4", "pal8v5"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PixelsOf(std::string("bmpsuite/g/") + name + ".bmp"), pal8);
  }
  EXPECT_EQ(PixelsOf("bmpsuite/g/pal4rle.bmp"), PixelsOf("bmpsuite/g/pal4.bmp"));
}

// The questionable files that we read must look like the suite's renderings of them, with pixels
// that RLE leaves undefined in colour 0.
TEST_F(BmpCorpus, QuestionableFilesWeReadMatchTheirRenderings) {
  const std::map<std::string, std::string> renderings = {
      {"pal4rlecut", "pal4rlecut-0"},   {"pal4rletrns", "pal4rletrns-0"}, {"pal8rlecut", "pal8rlecut-0"},
      {"pal8rletrns", "pal8rletrns-0"}, {"pal8offs", "pal8"},             {"pal8os2-hs", "pal8"},
      {"pal8os2-sz", "pal8"},           {"pal8os2sp", "pal8"},            {"pal8os2v2-16", "pal8"},
      {"pal8os2v2-40sz", "pal8"},       {"pal8os2v2-sz", "pal8"},         {"pal8os2v2", "pal8"},
  };
  SystemFileSystem files;
  for (const auto& [name, rendering] : renderings) {
    SCOPED_TRACE(name);
    IndexedImage bmp;
    IndexedImage png;
    ASSERT_NO_THROW(bmp.LoadBmp(files, std::string(VEXLUME_CORPUS) + "/bmpsuite/q/" + name + ".bmp"));
    png.LoadPng(files, std::string(VEXLUME_CORPUS) + "/bmpsuite/reference/" + rendering + ".png");
    ASSERT_EQ(bmp.Width(), png.Width());
    ASSERT_EQ(bmp.Height(), png.Height());
    for (uint32_t y = 0; y < bmp.Height(); ++y)
      for (uint32_t x = 0; x < bmp.Width(); ++x) ASSERT_EQ(bmp.PixelColor(x, y), png.PixelColor(x, y)) << x << ", " << y;
  }
}

TEST_F(BmpCorpus, OtherPixelSizesLoadTheirHeaderOnly) {
  for (const CorpusEntry& entry : Expecting("pixel-size")) {
    SCOPED_TRACE(entry.name);
    IndexedImage image;
    ASSERT_NO_THROW(image = LoadCorpusFile(entry));
    EXPECT_EQ(image.Format(), PixelFormat::Neither);
  }
}

TEST_F(BmpCorpus, RefusedFilesFail) {
  for (const CorpusEntry& entry : Expecting("refuse")) {
    SCOPED_TRACE(entry.name);
    try {
      LoadCorpusFile(entry);
      ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Kind(), FailureKind::InvalidGraphic) << failure.Message();
    }
  }
}

TEST_F(BmpCorpus, QuestionableFilesLoadOrFail) {
  for (const CorpusEntry& entry : Expecting("either")) {
    SCOPED_TRACE(entry.name);
    try {
      LoadCorpusFile(entry);
    } catch (const Failure&) {
    }
  }
}

}  // namespace
}  // namespace vexlume::test
