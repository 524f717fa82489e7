// PNG loading on pictures built in memory: what each kind of picture keeps, cropping, damaged files,
// and headers that claim too much.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "color/palette.h"
#include "image/indexed_image.h"
#include "image/png_loader.h"
#include "io/failure.h"
#include "io/files.h"
#include "support/image_fixtures.h"

namespace vexlume::test {
namespace {

// The kept pixels' colours, rows from the top.
std::vector<std::vector<ColorValue>> KeptColors(const IndexedImage& image) {
  // Sized by the kept part, because Width and Height still give the whole picture's size after
  // cropping.
  std::vector<std::vector<ColorValue>> rows(image.KeptHeight());
  for (uint32_t y = 0; y < image.KeptHeight(); ++y)
    for (uint32_t x = 0; x < image.KeptWidth(); ++x) rows[y].push_back(image.PixelColor(x, y));
  return rows;
}

Failure LoadFailure(const Bytes& png, const DecodeLimits& limits = {}) {
  try {
    LoadPngBytes(png, limits);
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "loaded";
  return Failure(FailureKind::PngError, "");
}

// PNG stores its integers most significant byte first: 60000 is 0xEA60 and becomes 00 00 EA 60.
Bytes BigEndian32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

// A file whose header claims a huge picture; its image data is junk, so decoding it would fail.
Bytes HugeHeader(int colorType, Interlacing interlacing) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header = BigEndian32(60000);
  const Bytes height = BigEndian32(60000);
  header.insert(header.end(), height.begin(), height.end());
  // The rest of IHDR after the two sizes: 8 bits a sample, the colour type, compression method 0,
  // filter method 0, and the interlace method, 1 for Adam7.
  header.insert(header.end(), {8, static_cast<uint8_t>(colorType), 0, 0, static_cast<uint8_t>(interlacing == Interlacing::Adam7 ? 1 : 0)});
  AppendPngChunk(png, "IHDR", header);
  // An indexed PNG must have a palette before its image data. These two entries, red and blue, are
  // the palette size of 2 that the header-only test expects.
  if (colorType == kPngIndexed) AppendPngChunk(png, "PLTE", {255, 0, 0, 0, 0, 255});
  AppendPngChunk(png, "IDAT", {1, 2, 3, 4});
  AppendPngChunk(png, "IEND", {});
  return png;
}

TEST(PngLoader, BitsPerPixelOfEachColourType) {
  EXPECT_EQ(PngBitsPerPixel(kPngGrey, 4), 4);
  EXPECT_EQ(PngBitsPerPixel(kPngRgb, 16), 48);
  EXPECT_EQ(PngBitsPerPixel(kPngIndexed, 2), 2);
  EXPECT_EQ(PngBitsPerPixel(kPngGreyAlpha, 8), 16);
  EXPECT_EQ(PngBitsPerPixel(kPngRgba, 8), 32);
  // PNG defines no colour types 1 and 9; an unknown type gives 0 rather than a failure.
  EXPECT_EQ(PngBitsPerPixel(1, 8), 0);
  EXPECT_EQ(PngBitsPerPixel(9, 8), 0);
}

TEST(PngLoader, IndexedPicturesKeepValuesAndPalette) {
  for (int depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(depth);
    // Seven pixels take 7, 14 or 28 bits at the smaller depths, so those rows end in a partly used
    // byte whose spare bits must not turn into pixels.
    PngFields fields = PatternedPng(kPngIndexed, depth, 7, 3);
    fields.PaletteAlpha = {0, 128};  // changes nothing
    const IndexedImage image = LoadPngBytes(BuildPng(fields));
    EXPECT_EQ(image.Format(), PixelFormat::EightBit);
    EXPECT_EQ(KeptPixels(image), SamplesAsPixels(fields));
    // The sizes must agree before the loop below indexes the image's entries by the file's
    // palette.
    ASSERT_EQ(image.PaletteSize(), fields.Palette.size());
    for (size_t i = 0; i < fields.Palette.size(); ++i) EXPECT_EQ(image.Entries()[i], fields.Palette[i]);
  }
}

TEST(PngLoader, GreyPicturesKeepSampleValuesWithTheirGreyLevels) {
  for (int depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(depth);
    PngFields fields = PatternedPng(kPngGrey, depth, 9, 3);
    fields.TransparentColour = {{1, 1, 1}};  // changes nothing
    const IndexedImage image = LoadPngBytes(BuildPng(fields));
    EXPECT_EQ(image.Format(), PixelFormat::EightBit);
    EXPECT_EQ(KeptPixels(image), SamplesAsPixels(fields));
    // There is one entry for each value a sample can have, whether or not the picture uses it: 16
    // at 4 bits.
    EXPECT_EQ(image.PaletteSize(), 1u << depth);
  }
  struct Level {
    int Depth;
    unsigned Index;
    uint8_t Grey;
  };
  // Levels spread evenly over 0 to 255, as index × 255 / (2^depth − 1): at 2 bits, 1 × 255 / 3 =
  // 85; at 4 bits, 14 × 255 / 15 = 238.
  for (const Level& level : {Level{1, 1, 255}, Level{2, 1, 85}, Level{2, 2, 170}, Level{4, 1, 17}, Level{4, 14, 238},
                             Level{8, 200, 200}}) {
    SCOPED_TRACE(testing::Message() << level.Depth << " bits, level " << level.Index);
    // A single pixel of value 0 is enough, as the palette follows from the depth and not from the
    // pixels.
    const PaletteEntry entry = LoadPngBytes(BuildPng(OneRow(kPngGrey, level.Depth, {0}))).Entries()[level.Index];
    EXPECT_EQ(entry, (PaletteEntry{level.Grey, level.Grey, level.Grey, 0}));
  }
}

TEST(PngLoader, SixteenBitGreyKeepsTheHighByte) {
  // 0x00FF tells keeping the high byte from rounding: it must give 0x00, although it is nearer to
  // 0x01 on the 8-bit scale.
  const IndexedImage image = LoadPngBytes(BuildPng(OneRow(kPngGrey, 16, {0x1234, 0xFF00, 0x00FF})));
  EXPECT_EQ(KeptPixels(image), (PixelRows{{0x12, 0xFF, 0x00}}));
  EXPECT_EQ(image.PaletteSize(), 256u);
  EXPECT_EQ(image.Entries()[0x12], (PaletteEntry{0x12, 0x12, 0x12, 0}));
}

TEST(PngLoader, InterlacedPicturesEqualTheirNonInterlacedTwins) {
  struct Case {
    int ColorType;
    int Depth;
  };
  for (const Case& c : {Case{kPngIndexed, 2}, Case{kPngIndexed, 8}, Case{kPngGrey, 4}, Case{kPngGrey, 16}, Case{kPngRgb, 8},
                        Case{kPngGreyAlpha, 8}, Case{kPngRgba, 16}}) {
    SCOPED_TRACE(testing::Message() << "colour type " << c.ColorType << ", " << c.Depth << " bits");
    const Bytes plain = BuildPng(PatternedPng(c.ColorType, c.Depth, 13, 11));
    const Bytes interlaced = BuildPng(PatternedPng(c.ColorType, c.Depth, 13, 11, Interlacing::Adam7));
    const PixelRows whole = KeptPixels(LoadPngBytes(plain));
    ASSERT_EQ(whole.size(), 11u);
    // This compares palette indices, so a truecolour picture must also number its colours alike in
    // both files, although Adam7 delivers the pixels in another order.
    EXPECT_EQ(KeptPixels(LoadPngBytes(interlaced)), whole);

    // Cropped, both keep the top left of the whole picture (by colour: a truecolour picture numbers
    // only the colours it keeps).
    const auto wholeColors = KeptColors(LoadPngBytes(plain));
    std::vector<std::vector<ColorValue>> topLeft;
    for (size_t y = 0; y < 4; ++y) topLeft.emplace_back(wholeColors[y].begin(), wholeColors[y].begin() + 5);
    for (const Bytes& png : {plain, interlaced}) {
      const IndexedImage image = LoadPngBytes(png, {.KeepColumns = 5, .KeepRows = 4});
      // Cropping changes only what is kept; the reported size stays that of the file.
      EXPECT_EQ(image.Width(), 13u);
      EXPECT_EQ(image.Height(), 11u);
      EXPECT_EQ(KeptColors(image), topLeft);
    }
  }
}

TEST(PngLoader, CroppedPictureStopsReadingAfterItsLastKeptRow) {
  // Noise, so that the image data does not compress away.
  PngFields fields = PatternedPng(kPngRgb, 8, 64, 200);
  uint32_t noise = 1;
  for (auto& row : fields.Samples)
    for (uint16_t& sample : row) sample = (noise = noise * 1103515245 + 12345) >> 24;
  const Bytes png = BuildPng(fields);
  // Read through the file object rather than LoadPngBytes, since the file counts the bytes it
  // hands out.
  GeneratedFile file = FileOf(png);
  const IndexedImage image = ReadPng(file, {.KeepRows = 2});
  EXPECT_EQ(image.KeptHeight(), 2u);
  // Two rows need 2 × (1 + 64 × 3) = 386 bytes of filtered data out of 38600, so half the file
  // leaves ample room for reading ahead.
  EXPECT_LT(file.BytesDelivered(), png.size() / 2);

  // So damage further on does not matter to it; a whole read finds it.
  Bytes cut = png;
  // Three quarters still ends inside the image data, far beyond the two kept rows, and also drops
  // the end of the file.
  cut.resize(png.size() * 3 / 4);
  EXPECT_EQ(KeptPixels(LoadPngBytes(cut, {.KeepRows = 2})), KeptPixels(image));
  EXPECT_EQ(LoadFailure(cut).Kind(), FailureKind::PngError);
}

TEST(PngLoader, DamagedFilesFailWithTheDecodersMessage) {
  const Bytes good = BuildPng(PatternedPng(kPngGrey, 8, 16, 16));
  // Flips one bit in the byte that lies fromEnd bytes before the end of the chunk. With 1 that is
  // the last byte of the CRC, so the chunk's data stays intact and only the check can fail.
  auto damaged = [&](const char* chunk, size_t fromEnd) {
    Bytes png = good;
    const size_t start = *FindPngChunk(png, chunk);
    // The first byte is widened before the shift, since a byte promoted to int could overflow when
    // shifted by 24.
    const uint32_t length = uint32_t{png[start]} << 24 | png[start + 1] << 16 | png[start + 2] << 8 | png[start + 3];
    // A chunk is 12 bytes longer than its data: 4 of length, 4 of type and 4 of CRC. An IEND
    // without data therefore has its last byte at start + 11.
    png[start + 12 + length - fromEnd] ^= 0x01;
    return png;
  };
  Bytes badSignature = good;
  badSignature[1] = 'Q';
  const std::map<std::string, Bytes> cases = {
      {"bad signature", badSignature},
      {"IHDR CRC", damaged("IHDR", 1)},
      {"IDAT CRC", damaged("IDAT", 1)},
      {"IEND CRC", damaged("IEND", 1)},
      {"cut in the header", Bytes(good.begin(), good.begin() + 20)},
      {"cut in the image data", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(*FindPngChunk(good, "IDAT") + 20))},
      {"empty", {}},
  };
  // These are whole reads, which go on to the end of the file, so even a bad IEND after complete
  // rows must fail.
  for (const auto& [name, png] : cases) {
    SCOPED_TRACE(name);
    const Failure failure = LoadFailure(png);
    EXPECT_EQ(failure.Kind(), FailureKind::PngError);
    EXPECT_FALSE(failure.Message().empty());
  }
  EXPECT_NE(LoadFailure(damaged("IHDR", 1)).Message().find("CRC"), std::string::npos);
}

TEST(PngLoader, FileFailureComesThroughUnchanged) {
  const Bytes png = BuildPng(PatternedPng(kPngGrey, 8, 16, 16));
  // Holds a reference, so the bytes must outlive the file object.
  class FailingFile final : public ReadableFile {
   public:
    explicit FailingFile(const Bytes& bytes) : Bytes_(bytes) {}
    uint64_t Size() override { return Bytes_.size(); }
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
      // Fails a read that would end past byte 40. The signature and IHDR fill the first 33 bytes,
      // so the picture can't be finished without such a read, and a read that passes this check
      // stays inside the longer array.
      if (offset + count > 40) ThrowInOutError(5);
      std::copy_n(Bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, static_cast<uint8_t*>(buffer));
      return count;
    }
    void Close() override {}

   private:
    const Bytes& Bytes_;
  } file(png);
  try {
    ReadPng(file, {});
    ADD_FAILURE() << "loaded";
  } catch (const Failure& failure) {
    // The file's own failure must not be turned into a PngError on its way out through the
    // decoder.
    EXPECT_EQ(failure.Kind(), FailureKind::InOutError);
  }
}

TEST(PngLoader, HugeHeaderOverTheLimitsIsNotDecoded) {
  for (int colorType : {kPngRgb, kPngIndexed}) {
    SCOPED_TRACE(colorType);
    // Over MaxWidth and MaxHeight the picture loads from its header alone instead of failing.
    // Decoding the junk would throw, so returning at all shows that it was left alone.
    const IndexedImage image = LoadPngBytes(HugeHeader(colorType, Interlacing::None), {.MaxWidth = 515, .MaxHeight = 256});
    EXPECT_FALSE(image.HasPixels());
    EXPECT_EQ(image.Width(), 60000u);
    EXPECT_EQ(image.Height(), 60000u);
    // Truecolour also reports 8, the depth of the converted picture, not the 24 bits a pixel has
    // in the file.
    EXPECT_EQ(image.BitsPerPixel(), 8);
    EXPECT_EQ(image.PaletteSize(), colorType == kPngIndexed ? 2u : 256u);
  }
}

TEST(PngLoader, HugePictureWithinTheLimitsIsRefusedBeforeAllocating) {
  const Failure whole = LoadFailure(HugeHeader(kPngRgb, Interlacing::None));
  EXPECT_EQ(whole.Kind(), FailureKind::PictureTooLarge);
  // Each row takes its 240000 bytes unpacked, more than its 180001 of image data.
  EXPECT_EQ(whole.Message(), "Image data too large to decode: \"picture.png\" (the kept rows take 14400000000 bytes "
                             "decoded, more than 25165824)");
  // Interlaced, even a crop of 16 rows needs passes 0 to 5 whole: far more than may be decoded.
  EXPECT_EQ(LoadFailure(HugeHeader(kPngRgb, Interlacing::Adam7), {.KeepColumns = 515, .KeepRows = 16}).Kind(), FailureKind::PictureTooLarge);
  // Not interlaced, the same crop needs its 16 rows and fails only on the junk data; 256 of those rows
  // are too many again (png_bounds_test.cpp).
  EXPECT_EQ(LoadFailure(HugeHeader(kPngRgb, Interlacing::None), {.KeepColumns = 515, .KeepRows = 16}).Kind(), FailureKind::PngError);
  // 256 × 240000 = 61440000 bytes, over the bound, where 16 rows take only 3840000.
  EXPECT_EQ(LoadFailure(HugeHeader(kPngRgb, Interlacing::None), {.KeepColumns = 515, .KeepRows = 256}).Kind(), FailureKind::PictureTooLarge);
}

}  // namespace
}  // namespace vexlume::test
