#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "color/palette.h"
#include "image/indexed_image.h"
#include "image/png_errors.h"
#include "io/failure.h"
#include "support/image_fixtures.h"

namespace vexlume::test {
namespace {


// A picture whose samples vary with position and channel, so that misplaced pixels show.
PngFields Patterned(int colorType, int bitDepth, uint32_t width, uint32_t height,
                    Interlacing interlacing = Interlacing::None) {
  PngFields fields;
  fields.width = width;
  fields.height = height;
  fields.colorType = colorType;
  fields.bitDepth = bitDepth;
  fields.interlaced = interlacing == Interlacing::Adam7;
  const uint32_t values = colorType == kPngIndexed && bitDepth == 8 ? 20 : 1u << bitDepth;
  if (colorType == kPngIndexed) fields.palette = DistinctPalette(values);
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint16_t> row;
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < PngChannels(colorType); ++c)
        row.push_back(static_cast<uint16_t>((x * 7919 + y * 104729 + c * 15485863u) % values));
    fields.samples.push_back(row);
  }
  return fields;
}

// The kept pixels' colours, rows from the top.
std::vector<std::vector<ColorValue>> KeptColors(const IndexedImage& image) {
  std::vector<std::vector<ColorValue>> rows(image.KeptHeight());
  for (uint32_t y = 0; y < image.KeptHeight(); ++y)
    for (uint32_t x = 0; x < image.KeptWidth(); ++x) rows[y].push_back(image.PixelColor(x, y));
  return rows;
}

PixelRows SamplesAsPixels(const PngFields& fields) {
  PixelRows rows;
  for (const auto& row : fields.samples) rows.emplace_back(row.begin(), row.end());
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
  header.insert(header.end(), {8, static_cast<uint8_t>(colorType), 0, 0, static_cast<uint8_t>(interlacing == Interlacing::Adam7 ? 1 : 0)});
  AppendPngChunk(png, "IHDR", header);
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
  EXPECT_EQ(PngBitsPerPixel(1, 8), 0);
  EXPECT_EQ(PngBitsPerPixel(9, 8), 0);
}

TEST(PngLoader, IndexedPicturesKeepValuesAndPalette) {
  for (int depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(depth);
    PngFields fields = Patterned(kPngIndexed, depth, 7, 3);
    fields.paletteAlpha = {0, 128};  // changes nothing
    const IndexedImage image = LoadPngBytes(BuildPng(fields));
    EXPECT_EQ(image.Format(), PixelFormat::EightBit);
    EXPECT_EQ(KeptPixels(image), SamplesAsPixels(fields));
    ASSERT_EQ(image.PaletteSize(), fields.palette.size());
    for (size_t i = 0; i < fields.palette.size(); ++i) EXPECT_EQ(image.Entries()[i], fields.palette[i]);
  }
}

TEST(PngLoader, GreyPicturesKeepSampleValuesWithTheirGreyLevels) {
  for (int depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(depth);
    PngFields fields = Patterned(kPngGrey, depth, 9, 3);
    fields.transparentColour = {{1, 1, 1}};  // changes nothing
    const IndexedImage image = LoadPngBytes(BuildPng(fields));
    EXPECT_EQ(image.Format(), PixelFormat::EightBit);
    EXPECT_EQ(KeptPixels(image), SamplesAsPixels(fields));
    EXPECT_EQ(image.PaletteSize(), 1u << depth);
  }
  struct Level {
    int depth;
    unsigned index;
    uint8_t grey;
  };
  for (const Level& level : {Level{1, 1, 255}, Level{2, 1, 85}, Level{2, 2, 170}, Level{4, 1, 17}, Level{4, 14, 238},
                             Level{8, 200, 200}}) {
    SCOPED_TRACE(testing::Message() << level.depth << " bits, level " << level.index);
    const PaletteEntry entry = LoadPngBytes(BuildPng(OneRow(kPngGrey, level.depth, {0}))).Entries()[level.index];
    EXPECT_EQ(entry, (PaletteEntry{level.grey, level.grey, level.grey, 0}));
  }
}

TEST(PngLoader, SixteenBitGreyKeepsTheHighByte) {
  const IndexedImage image = LoadPngBytes(BuildPng(OneRow(kPngGrey, 16, {0x1234, 0xFF00, 0x00FF})));
  EXPECT_EQ(KeptPixels(image), (PixelRows{{0x12, 0xFF, 0x00}}));
  EXPECT_EQ(image.PaletteSize(), 256u);
  EXPECT_EQ(image.Entries()[0x12], (PaletteEntry{0x12, 0x12, 0x12, 0}));
}

TEST(PngLoader, InterlacedPicturesEqualTheirNonInterlacedTwins) {
  struct Case {
    int colorType;
    int depth;
  };
  for (const Case& c : {Case{kPngIndexed, 2}, Case{kPngIndexed, 8}, Case{kPngGrey, 4}, Case{kPngGrey, 16}, Case{kPngRgb, 8},
                        Case{kPngGreyAlpha, 8}, Case{kPngRgba, 16}}) {
    SCOPED_TRACE(testing::Message() << "colour type " << c.colorType << ", " << c.depth << " bits");
    const Bytes plain = BuildPng(Patterned(c.colorType, c.depth, 13, 11));
    const Bytes interlaced = BuildPng(Patterned(c.colorType, c.depth, 13, 11, Interlacing::Adam7));
    const PixelRows whole = KeptPixels(LoadPngBytes(plain));
    ASSERT_EQ(whole.size(), 11u);
    EXPECT_EQ(KeptPixels(LoadPngBytes(interlaced)), whole);

    // Cropped, both keep the top left of the whole picture (by colour: a truecolour picture numbers
    // only the colours it keeps).
    const auto wholeColors = KeptColors(LoadPngBytes(plain));
    std::vector<std::vector<ColorValue>> topLeft;
    for (size_t y = 0; y < 4; ++y) topLeft.emplace_back(wholeColors[y].begin(), wholeColors[y].begin() + 5);
    for (const Bytes& png : {plain, interlaced}) {
      const IndexedImage image = LoadPngBytes(png, {.keepColumns = 5, .keepRows = 4});
      EXPECT_EQ(image.Width(), 13u);
      EXPECT_EQ(image.Height(), 11u);
      EXPECT_EQ(KeptColors(image), topLeft);
    }
  }
}

TEST(PngLoader, CroppedPictureStopsReadingAfterItsLastKeptRow) {
  // Noise, so that the image data does not compress away.
  PngFields fields = Patterned(kPngRgb, 8, 64, 200);
  uint32_t noise = 1;
  for (auto& row : fields.samples)
    for (uint16_t& sample : row) sample = (noise = noise * 1103515245 + 12345) >> 24;
  const Bytes png = BuildPng(fields);
  GeneratedFile file = FileOf(png);
  const IndexedImage image = ReadPng(file, {.keepRows = 2});
  EXPECT_EQ(image.KeptHeight(), 2u);
  EXPECT_LT(file.BytesDelivered(), png.size() / 2);

  // So damage further on does not matter to it; a whole read finds it.
  Bytes cut = png;
  cut.resize(png.size() * 3 / 4);
  EXPECT_EQ(KeptPixels(LoadPngBytes(cut, {.keepRows = 2})), KeptPixels(image));
  EXPECT_EQ(LoadFailure(cut).Kind(), FailureKind::PngError);
}

TEST(PngLoader, DamagedFilesFailWithTheDecodersMessage) {
  const Bytes good = BuildPng(Patterned(kPngGrey, 8, 16, 16));
  auto damaged = [&](const char* chunk, size_t fromEnd) {
    Bytes png = good;
    const size_t start = *FindPngChunk(png, chunk);
    const uint32_t length = uint32_t{png[start]} << 24 | png[start + 1] << 16 | png[start + 2] << 8 | png[start + 3];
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
  for (const auto& [name, png] : cases) {
    SCOPED_TRACE(name);
    const Failure failure = LoadFailure(png);
    EXPECT_EQ(failure.Kind(), FailureKind::PngError);
    EXPECT_FALSE(failure.Message().empty());
  }
  EXPECT_NE(LoadFailure(damaged("IHDR", 1)).Message().find("CRC"), std::string::npos);
}

TEST(PngLoader, FileFailureComesThroughUnchanged) {
  const Bytes png = BuildPng(Patterned(kPngGrey, 8, 16, 16));
  class FailingFile final : public ReadableFile {
   public:
    explicit FailingFile(const Bytes& bytes) : bytes_(bytes) {}
    uint64_t Size() override { return bytes_.size(); }
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
      if (offset + count > 40) ThrowInOutError(5);
      std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, static_cast<uint8_t*>(buffer));
      return count;
    }
    void Close() override {}

   private:
    const Bytes& bytes_;
  } file(png);
  try {
    ReadPng(file, {});
    ADD_FAILURE() << "loaded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Kind(), FailureKind::InOutError);
  }
}

// A heap that grants a number of allocations and then runs out.
class RunningOut final : public PngMemory {
 public:
  explicit RunningOut(int grants) : grants_(grants) {}
  void* Allocate(size_t size) noexcept override {
    if (grants_ == 0) {
      refused_ = true;
      return nullptr;
    }
    --grants_;
    return PngMemory::Allocate(size);
  }
  bool Refused() const { return refused_; }

 private:
  int grants_;
  bool refused_ = false;
};

TEST(PngLoader, EveryFailedAllocationIsOutOfMemory) {
  // Read whole (libpng's zlib stream and the decoder's own count of it), cropped and interlaced, and
  // truecolour kept as colours.
  struct Case {
    const char* name;
    Bytes png;
    DecodeLimits limits;
  };
  const std::vector<Case> cases = {
      {"indexed", BuildPng(Patterned(kPngIndexed, 8, 16, 16)), {}},
      {"interlaced RGBA, cropped", BuildPng(Patterned(kPngRgba, 8, 16, 16, Interlacing::Adam7)), {.keepColumns = 5, .keepRows = 8}},
      {"16-bit RGB as colours", BuildPng(Patterned(kPngRgb, 16, 16, 16)), {.trueColor = TrueColorPixels::OwnColors}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Until a read is granted every allocation it asks for.
    for (int grants = 0;; ++grants) {
      RunningOut memory(grants);
      GeneratedFile file = FileOf(c.png);
      try {
        ReadPng(file, c.limits, memory);
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.Kind(), FailureKind::OutOfMemory) << grants << " granted: " << failure.Message();
        EXPECT_EQ(failure.Message(), "Out of memory");
      }
      if (!memory.Refused()) break;
      ASSERT_LT(grants, 1000);
    }
  }
}

// Ours, here met inside a libpng callback, as libpng's.
TEST(PngLoader, OurOwnFailedAllocationIsOutOfMemoryToo) {
  class ExhaustedFile final : public ReadableFile {
   public:
    uint64_t Size() override { return 100; }
    size_t ReadAt(uint64_t, void*, size_t) override { throw std::bad_alloc(); }
    void Close() override {}
  } file;
  try {
    ReadPng(file, {});
    ADD_FAILURE() << "loaded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Kind(), FailureKind::OutOfMemory);
    EXPECT_EQ(failure.Message(), "Out of memory");
  }
}

TEST(PngLoader, HugeHeaderOverTheLimitsIsNotDecoded) {
  for (int colorType : {kPngRgb, kPngIndexed}) {
    SCOPED_TRACE(colorType);
    const IndexedImage image = LoadPngBytes(HugeHeader(colorType, Interlacing::None), {.maxWidth = 515, .maxHeight = 256});
    EXPECT_FALSE(image.HasPixels());
    EXPECT_EQ(image.Width(), 60000u);
    EXPECT_EQ(image.Height(), 60000u);
    EXPECT_EQ(image.BitsPerPixel(), 8);
    EXPECT_EQ(image.PaletteSize(), colorType == kPngIndexed ? 2u : 256u);
  }
}

TEST(PngLoader, HugePictureWithinTheLimitsIsRefusedBeforeAllocating) {
  EXPECT_EQ(LoadFailure(HugeHeader(kPngRgb, Interlacing::None)).Kind(), FailureKind::PictureTooLarge);
  // Interlaced, even a crop of 16 rows needs passes 0 to 5 whole: far more than may be decoded.
  EXPECT_EQ(LoadFailure(HugeHeader(kPngRgb, Interlacing::Adam7), {.keepColumns = 515, .keepRows = 16}).Kind(), FailureKind::PictureTooLarge);
  // Not interlaced, the same crop needs its 16 rows and fails only on the junk data; 256 of those rows
  // are too many again (png_bounds_test.cpp).
  EXPECT_EQ(LoadFailure(HugeHeader(kPngRgb, Interlacing::None), {.keepColumns = 515, .keepRows = 16}).Kind(), FailureKind::PngError);
  EXPECT_EQ(LoadFailure(HugeHeader(kPngRgb, Interlacing::None), {.keepColumns = 515, .keepRows = 256}).Kind(), FailureKind::PictureTooLarge);
}

// --- The corpus ---

class PngCorpus : public testing::Test {
 protected:
  void SetUp() override {
    const auto directory = CorpusDirectory();
    if (!directory) {
      GTEST_SKIP() << "no corpus at " << VEXLUME_CORPUS;
    }
    for (const CorpusEntry& entry : ReadCorpusManifest(*directory))
      if (entry.format == "png") entries_.push_back(entry);
    ASSERT_FALSE(entries_.empty());
  }
  std::vector<CorpusEntry> entries_;
};

TEST_F(PngCorpus, ConvertFilesHoldTheirPixels) {
  for (const CorpusEntry& entry : entries_) {
    if (entry.expect != "convert") continue;
    SCOPED_TRACE(entry.name);
    IndexedImage image;
    ASSERT_NO_THROW(image = LoadCorpusFile(entry));
    EXPECT_EQ(image.Format(), PixelFormat::EightBit);
    EXPECT_TRUE(image.HasPixels());
    if (!entry.pixelsSha256.empty()) {
      EXPECT_EQ(Sha256Hex(JoinedPixels(image)), entry.pixelsSha256);
    }
  }
}

TEST_F(PngCorpus, RefusedFilesFail) {
  for (const CorpusEntry& entry : entries_) {
    if (entry.expect != "refuse") continue;
    SCOPED_TRACE(entry.name);
    try {
      LoadCorpusFile(entry);
      ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Kind(), FailureKind::PngError) << failure.Message();
    }
  }
}

// PngSuite names an interlaced file with an "i" where its twin has an "n": basi0g01, basn0g01.
TEST_F(PngCorpus, InterlacedFilesEqualTheirTwins) {
  std::map<std::string, const CorpusEntry*> byName;
  for (const CorpusEntry& entry : entries_) byName[entry.name] = &entry;
  int pairs = 0;
  for (const CorpusEntry& entry : entries_) {
    const size_t base = entry.name.rfind('/') + 1;
    if (entry.expect != "convert" || entry.name.compare(0, 9, "pngsuite/") != 0 || entry.name[base + 3] != 'i') continue;
    std::string twin = entry.name;
    twin[base + 3] = 'n';
    if (!byName.count(twin)) continue;
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(JoinedPixels(LoadCorpusFile(entry)), JoinedPixels(LoadCorpusFile(*byName[twin])));
    ++pairs;
  }
  EXPECT_GT(pairs, 0);
}

}  // namespace
}  // namespace vexlume::test
