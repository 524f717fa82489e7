// Pictures of 16-bit samples keep them through their colour profile and their alpha: what comes out
// is Little CMS's own 16-bit conversion, rounded to bytes once at the end for a sink of bytes, and
// alpha is mixed at full precision. The files are those of tests/data/formats (gradient16*, made by
// scripts/make-format-fixtures): a ProPhoto RGB gradient whose samples lie between those of bytes, as
// PNG and TIFF, opaque, with alpha and stored turned, and as a HEIF file of 10 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#ifdef VEXLUME_TESTS_HAVE_LCMS
#include <lcms2.h>
#endif

#include "fit/color_space.h"
#include "fit/frame_builder.h"
#include "image/colour_transform.h"
#include "image/heif_reader.h"
#include "image/picture_colors.h"
#include "support/image_fixtures.h"
#include "support/memory_files.h"

namespace vexlume::test {
namespace {

constexpr uint32_t kWidth = 64, kHeight = 32;

// Every row as it comes: 16-bit with alpha from a sink that takes them, else bytes (with alpha when
// the sink takes alpha).
struct Rows {
  uint32_t Width = 0, Height = 0;
  std::vector<uint16_t> Wide;   // RGBA
  std::vector<uint8_t> Bytes;   // RGBA, or RGB over black
};

class Collect final : public RgbRowSink {
 public:
  Collect(Rows& into, bool wide, bool alpha) : Into_(into), Wide_(wide), Alpha_(alpha) {}
  unsigned EighthsWanted(uint32_t, uint32_t) override { return 8; }
  void Begin(uint32_t w, uint32_t h) override { Into_.Width = w, Into_.Height = h; }
  void Row(uint32_t y, const uint8_t* rgb) override {
    EXPECT_EQ(y, Rows_++);
    const unsigned samples = Alpha_ ? 4 : 3;
    for (uint32_t x = 0; x < Into_.Width; ++x) {
      Into_.Bytes.insert(Into_.Bytes.end(), rgb + size_t{x} * 3, rgb + size_t{x} * 3 + 3);
      if (samples == 4) Into_.Bytes.push_back(255);
    }
  }
  bool TakesAlpha() const override { return Alpha_; }
  void RowRgba(uint32_t y, const uint8_t* rgba) override {
    EXPECT_EQ(y, Rows_++);
    Into_.Bytes.insert(Into_.Bytes.end(), rgba, rgba + size_t{Into_.Width} * 4);
  }
  bool TakesWide() const override { return Wide_; }
  void RowWide(uint32_t y, const uint16_t* rgba) override {
    EXPECT_EQ(y, Rows_++);
    Into_.Wide.insert(Into_.Wide.end(), rgba, rgba + size_t{Into_.Width} * 4);
  }

 private:
  Rows& Into_;
  bool Wide_, Alpha_;
  uint32_t Rows_ = 0;
};

Rows Read(const std::string& fixture, bool wide, bool alpha = true) {
  MemoryFileSystem files;
  files.Files[fixture] = FormatFixture(fixture);
  Rows rows;
  Collect sink(rows, wide, alpha);
  EXPECT_TRUE(ReadPictureColors(files, fixture, sink).empty());
  EXPECT_EQ(rows.Width, kWidth);
  EXPECT_EQ(rows.Height, kHeight);
  return rows;
}

uint8_t Rounded(uint16_t sample) { return uint8_t(std::lround(sample * 255.0 / 65535.0)); }

double LinearOf(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// The stored samples of the gradient's pixel, as the fixtures' script makes them.
std::array<uint16_t, 4> StoredAt(uint32_t x, uint32_t y) {
  return {uint16_t(3000 + 900 * x + 37 * y), uint16_t(9000 + 1500 * y + 11 * x), uint16_t(60000 - 400 * x - 500 * y),
          uint16_t(std::min<uint32_t>(65535, 1000 * x + 31 * y))};
}

#ifdef VEXLUME_TESTS_HAVE_LCMS
// The profile's colours to sRGB as Little CMS makes them, with the intent and black point of the reader,
// in samples of 8 or 16 bits (TYPE_RGB_8 or TYPE_RGB_16).
template <typename Sample>
std::vector<Sample> LcmsSrgb(const std::vector<Sample>& rgb) {
  const Bytes profileBytes = FormatFixture("prophoto.icc");
  cmsHPROFILE profile = cmsOpenProfileFromMem(profileBytes.data(), cmsUInt32Number(profileBytes.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsUInt32Number type = sizeof(Sample) == 1 ? TYPE_RGB_8 : TYPE_RGB_16;
  cmsHTRANSFORM transform =
      cmsCreateTransform(profile, type, srgb, type, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
  std::vector<Sample> out(rgb.size());
  cmsDoTransform(transform, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
  cmsDeleteTransform(transform), cmsCloseProfile(srgb), cmsCloseProfile(profile);
  return out;
}
#endif

TEST(PhotoDepth, SixteenBitSamplesAreConvertedAtSixteenBitsAndRoundedOnce) {
  if (!kColourProfilesConverted) GTEST_SKIP() << "this build converts no colour profile";
#ifndef VEXLUME_TESTS_HAVE_LCMS
  GTEST_SKIP() << "the tests are built without Little CMS";
#else
  std::vector<uint16_t> stored;
  std::vector<uint8_t> storedBytes;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) stored.push_back(StoredAt(x, y)[size_t(c)]), storedBytes.push_back(Rounded(stored.back()));
  const std::vector<uint16_t> once = LcmsSrgb(stored);
  // Rounding to bytes before the conversion moves many pixels: this picture tells the two apart.
  const std::vector<uint8_t> twice = LcmsSrgb(storedBytes);
  size_t movedByTwice = 0;
  for (size_t i = 0; i < once.size(); i += 3)
    movedByTwice += Rounded(once[i]) != twice[i] || Rounded(once[i + 1]) != twice[i + 1] || Rounded(once[i + 2]) != twice[i + 2];
  EXPECT_GT(movedByTwice, size_t{kWidth} * kHeight / 10);

  // The last stored turned, and shown upright by its orientation: held whole at 16 bits.
  for (const std::string file : {"gradient16.png", "gradient16.tif", "gradient16-orient-6.tif"}) {
    SCOPED_TRACE(file);
    // Sinks of bytes, with alpha and without: the 16-bit conversion rounded.
    const Rows bytes = Read(file, false);
    const Rows opaque = Read(file, false, false);
    ASSERT_EQ(bytes.Bytes.size(), size_t{kWidth} * kHeight * 4);
    ASSERT_EQ(opaque.Bytes.size(), size_t{kWidth} * kHeight * 3);
    size_t differingBytes = 0;
    for (size_t p = 0; p < size_t{kWidth} * kHeight; ++p) {
      for (int c = 0; c < 3; ++c) {
        differingBytes += bytes.Bytes[p * 4 + c] != Rounded(once[p * 3 + c]);
        differingBytes += opaque.Bytes[p * 3 + c] != Rounded(once[p * 3 + c]);
      }
      EXPECT_EQ(bytes.Bytes[p * 4 + 3], 255);
    }
    EXPECT_EQ(differingBytes, 0u);
    // A sink of 16-bit rows: the conversion itself.
    const Rows wide = Read(file, true);
    ASSERT_EQ(wide.Wide.size(), size_t{kWidth} * kHeight * 4);
    size_t differing = 0;
    for (size_t p = 0; p < size_t{kWidth} * kHeight; ++p) {
      for (int c = 0; c < 3; ++c) differing += wide.Wide[p * 4 + c] != once[p * 3 + c];
      EXPECT_EQ(wide.Wide[p * 4 + 3], 65535);
    }
    EXPECT_EQ(differing, 0u);
  }
  // Without a profile the samples come as they are stored.
  const Rows unmarked = Read("gradient16-unmarked.png", true);
  ASSERT_EQ(unmarked.Wide.size(), size_t{kWidth} * kHeight * 4);
  for (size_t p = 0; p < size_t{kWidth} * kHeight; ++p)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(unmarked.Wide[p * 4 + c], stored[p * 3 + c]) << p;
#endif
}

TEST(PhotoDepth, SixteenBitAlphaIsKeptAndMixedAtItsOwnPrecision) {
  if (!kColourProfilesConverted) GTEST_SKIP() << "this build converts no colour profile";
  const Rows opaque = Read("gradient16.png", true);
  ASSERT_EQ(opaque.Wide.size(), size_t{kWidth} * kHeight * 4);
  for (const std::string file : {"gradient16-alpha.png", "gradient16-alpha.tif"}) {
    SCOPED_TRACE(file);
    // The colours of the opaque gradient, whose samples they are, and the stored alpha.
    const Rows wide = Read(file, true);
    ASSERT_EQ(wide.Wide.size(), opaque.Wide.size());
    size_t differing = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const size_t at = (size_t{y} * kWidth + x) * 4;
        for (int c = 0; c < 3; ++c) differing += wide.Wide[at + c] != opaque.Wide[at + c];
        differing += wide.Wide[at + 3] != StoredAt(x, y)[3];
      }
    EXPECT_EQ(differing, 0u);

    // A sink of bytes without alpha: over black in linear light, rounded once.
    const Rows overBlack = Read(file, false, false);
    ASSERT_EQ(overBlack.Bytes.size(), size_t{kWidth} * kHeight * 3);
    size_t off = 0;
    for (size_t p = 0; p < size_t{kWidth} * kHeight; ++p)
      for (int c = 0; c < 3; ++c) {
        const double linear = LinearOf(wide.Wide[p * 4 + c] / 65535.0) * (wide.Wide[p * 4 + 3] / 65535.0);
        off += overBlack.Bytes[p * 3 + c] != LinearToSrgbByte(float(linear));
      }
    EXPECT_EQ(off, 0u);
  }
}

TEST(PhotoDepth, AHeifFileOfTenBitsIsGivenAtItsOwnPrecision) {
  if (!kHeifFilesRead) GTEST_SKIP() << "this build reads no HEIF file";
  const Rows wide = Read("gradient10.heic", true);
  ASSERT_EQ(wide.Wide.size(), size_t{kWidth} * kHeight * 4);
  // Near the stored gradient (HEVC's loss), and most samples between those of bytes.
  double sum = 0;
  size_t betweenBytes = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint16_t sample = wide.Wide[(size_t{y} * kWidth + x) * 4 + size_t(c)];
        sum += std::abs(double(sample) - StoredAt(x, y)[size_t(c)]);
        betweenBytes += sample % 257 != 0;
      }
  EXPECT_LT(sum / (kWidth * kHeight * 3), 2.0 * 257);
  EXPECT_GT(betweenBytes, size_t{kWidth} * kHeight * 3 / 2);
}

TEST(PhotoDepth, TheFitTakesSixteenBitPicturesIntoLinearLightWithoutRoundingToBytes) {
  if (!kColourProfilesConverted) GTEST_SKIP() << "this build converts no colour profile";
  const std::array<float, 3> background = {0.2f, 0.05f, 0.6f};
  const Rows wide = Read("gradient16-alpha.png", true);
  ASSERT_EQ(wide.Wide.size(), size_t{kWidth} * kHeight * 4);
  MemoryFileSystem files;
  files.Files["g.png"] = FormatFixture("gradient16-alpha.png");
  // Each picture pixel is one display pixel: two frame pixels across.
  FrameBuilder builder({.PixelsPerLine = kWidth, .MaxLines = kHeight, .Fit = FrameFit::PixelForPixel,
                        .Background = background});
  ReadPictureColors(files, "g.png", builder);
  const FramedPicture framed = builder.Take();
  ASSERT_EQ(framed.Frame.Width, 2 * kWidth);
  ASSERT_EQ(framed.Frame.Height, kHeight);
  const std::array<float, 256>& bytes = SrgbToLinearTable();
  size_t off = 0, apartFromBytes = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint16_t* pixel = &wide.Wide[(size_t{y} * kWidth + x) * 4];
      const double alpha = pixel[3] / 65535.0;
      for (int c = 0; c < 3; ++c) {
        const double expected = LinearOf(pixel[c] / 65535.0) * alpha + background[size_t(c)] * (1 - alpha);
        const double roundedFirst =
            bytes[Rounded(pixel[c])] * (Rounded(pixel[3]) / 255.0) + background[size_t(c)] * (1 - Rounded(pixel[3]) / 255.0);
        for (uint32_t half = 0; half < 2; ++half) off += std::abs(framed.Frame.At(2 * x + half, y)[c] - expected) > 1e-6;
        apartFromBytes += std::abs(roundedFirst - expected) > 1e-4;
      }
    }
  EXPECT_EQ(off, 0u);
  // What the frame would hold of the picture rounded to bytes first is elsewhere for many pixels.
  EXPECT_GT(apartFromBytes, size_t{kWidth} * kHeight / 4);
}

}  // namespace
}  // namespace vexlume::test
