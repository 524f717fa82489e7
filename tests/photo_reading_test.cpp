// How vexlume-fit reads a photograph: turned upright as its orientation says, its colours made sRGB
// from its colour profile (or its inks, or PNG's gamma), its transparency drawn over the background,
// and a header that claims too large a picture refused before any pixel is decoded. The files are
// those of tests/data/formats, made by scripts/make-format-fixtures from one picture each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fit/color_difference.h"
#include "fit/color_space.h"
#include "fit/frame_builder.h"
#include "image/colour_transform.h"
#include "image/decode_bounds.h"
#include "image/heif_reader.h"
#include "image/picture_colors.h"
#include "io/failure.h"
#include "support/image_fixtures.h"
#include "support/jpeg_files.h"
#include "support/memory_files.h"

namespace vexlume::test {
namespace {

struct Decoded {
  uint32_t AskedWidth = 0, AskedHeight = 0;  // the size EighthsWanted was told
  uint32_t Width = 0, Height = 0;
  unsigned Samples = 3;                      // 4 once a row came with alpha
  std::vector<uint8_t> Pixels;               // RGBA, alpha 255 for rows without it
  std::vector<std::string> Warnings;

  const uint8_t* At(uint32_t x, uint32_t y) const { return &Pixels[(size_t{y} * Width + x) * 4]; }
};

// Keeps every row, with its alpha when it has one.
class Collect final : public RgbRowSink {
 public:
  Collect(Decoded& into, unsigned eighths) : Into_(into), Eighths_(eighths) {}
  unsigned EighthsWanted(uint32_t w, uint32_t h) override {
    Into_.AskedWidth = w, Into_.AskedHeight = h;
    return Eighths_;
  }
  void Begin(uint32_t w, uint32_t h) override { Into_.Width = w, Into_.Height = h; }
  void Row(uint32_t y, const uint8_t* rgb) override {
    EXPECT_EQ(y, Rows_++);
    for (uint32_t x = 0; x < Into_.Width; ++x) Into_.Pixels.insert(Into_.Pixels.end(), {rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2], 255});
  }
  bool TakesAlpha() const override { return true; }
  void RowRgba(uint32_t y, const uint8_t* rgba) override {
    EXPECT_EQ(y, Rows_++);
    Into_.Samples = 4;
    Into_.Pixels.insert(Into_.Pixels.end(), rgba, rgba + size_t{Into_.Width} * 4);
  }

 private:
  Decoded& Into_;
  unsigned Eighths_;
  uint32_t Rows_ = 0;
};

Decoded ReadBytes(const Bytes& bytes, const std::string& name, PictureReading reading = {}, unsigned eighths = 8) {
  MemoryFileSystem files;
  files.Files[name] = bytes;
  Decoded decoded;
  Collect sink(decoded, eighths);
  decoded.Warnings = ReadPictureColors(files, name, sink, reading);
  return decoded;
}

Decoded Read(const std::string& fixture, PictureReading reading = {}, unsigned eighths = 8) {
  return ReadBytes(FormatFixture(fixture), fixture, reading, eighths);
}

LabColor LabOf(const uint8_t* rgb) {
  const std::array<float, 256>& table = SrgbToLinearTable();
  return LinearToLab(LinearRgb{table[rgb[0]], table[rgb[1]], table[rgb[2]]});
}

// The mean CIEDE2000 difference of two pictures of one size.
double MeanDifference(const Decoded& a, const Decoded& b) {
  EXPECT_EQ(a.Width, b.Width);
  EXPECT_EQ(a.Height, b.Height);
  if (a.Width != b.Width || a.Height != b.Height) return 1e9;
  double sum = 0;
  for (uint32_t y = 0; y < a.Height; ++y)
    for (uint32_t x = 0; x < a.Width; ++x) sum += Ciede2000(LabOf(a.At(x, y)), LabOf(b.At(x, y)));
  return sum / (double(a.Width) * a.Height);
}

// The largest difference of one sample.
int LargestSampleDifference(const Decoded& a, const Decoded& b) {
  if (a.Width != b.Width || a.Height != b.Height) return 256;
  int most = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i) most = std::max(most, std::abs(int(a.Pixels[i]) - int(b.Pixels[i])));
  return most;
}

TEST(PhotoOrientation, EveryOrientationGivesTheUprightPicture) {
  const Decoded upright = Read("picture.png");
  ASSERT_EQ(upright.Width, 64u);
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const std::string stem = "orient-" + std::to_string(o);
    // Lossless: exactly the picture.
    for (const char* extension : {".png", ".tif"}) {
      const Decoded turned = Read(stem + extension);
      EXPECT_EQ(turned.AskedWidth, 64u) << extension;
      EXPECT_EQ(turned.AskedHeight, 48u) << extension;
      EXPECT_EQ(turned.Width, 64u) << extension;
      EXPECT_EQ(turned.Pixels, upright.Pixels) << extension;
    }
    // JPEG at quality 95 without chroma subsampling: blocks of one colour come within a few levels.
    const Decoded jpeg = Read(stem + ".jpg");
    EXPECT_LE(LargestSampleDifference(jpeg, upright), 12);
    EXPECT_LT(MeanDifference(jpeg, upright), 0.5);
  }
}

TEST(PhotoOrientation, NoOrientKeepsTheStoredPixels) {
  const Decoded upright = Read("picture.png");
  for (int o = 2; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const std::string stem = "orient-" + std::to_string(o);
    const Decoded png = Read(stem + ".png", {.Orient = false});
    const Decoded tiff = Read(stem + ".tif", {.Orient = false});
    const bool swapped = o >= 5;
    EXPECT_EQ(png.Width, swapped ? 48u : 64u);
    EXPECT_EQ(png.AskedWidth, png.Width);
    EXPECT_EQ(tiff.Pixels, png.Pixels);
    EXPECT_NE(png.Pixels, upright.Pixels);
    EXPECT_LE(LargestSampleDifference(Read(stem + ".jpg", {.Orient = false}), png), 12);
  }
}

TEST(PhotoOrientation, AScaledJpegIsAskedForAndGivenAtItsShownSize) {
  // Stored 48 x 64, shown 64 x 48: the sink chooses its scale by what it will be shown.
  const Decoded half = Read("orient-6.jpg", {}, 4);
  EXPECT_EQ(half.AskedWidth, 64u);
  EXPECT_EQ(half.AskedHeight, 48u);
  EXPECT_EQ(half.Width, 32u);
  EXPECT_EQ(half.Height, 24u);
}

TEST(PhotoColour, ProfilesAreMadeSrgb) {
  if (!kColourProfilesConverted) GTEST_SKIP() << "this build converts no colour profile";
  const Decoded srgb = Read("photo.png");
  // Each picture with its profile comes within a mean difference of 1 (the JPEGs' own loss included);
  // the same pixels unmarked are visibly off.
  for (const char* marked : {"photo-adobe-rgb.png", "photo-adobe-rgb.jpg", "photo-display-p3.png",
                             "photo-display-p3.jpg", "photo-display-p3.webp", "photo-display-p3.tif"}) {
    SCOPED_TRACE(marked);
    const Decoded decoded = Read(marked);
    EXPECT_TRUE(decoded.Warnings.empty());
    EXPECT_LT(MeanDifference(decoded, srgb), 1.0);
  }
  // A HEIF file's nclx description of Display P3 primaries under sRGB's curve, AV1's loss included.
  if (kHeifFilesRead) {
    EXPECT_LT(MeanDifference(Read("photo-display-p3-nclx.avif"), srgb), 1.2);
  }
  EXPECT_GT(MeanDifference(Read("photo-adobe-rgb-unmarked.png"), srgb), 3.0);
  EXPECT_GT(MeanDifference(Read("photo-display-p3-unmarked.png"), srgb), 2.0);
}

TEST(PhotoColour, InksComeOutAsTheirPicture) {
  if (!kColourProfilesConverted) GTEST_SKIP() << "this build converts no colour profile";
  const Decoded srgb = Read("photo.png");
  // Without a profile by (1 - C)(1 - K), the inverse of the conversion that made them; with the naive
  // inks' profile through its coarse tables.
  EXPECT_LT(MeanDifference(Read("photo-cmyk.jpg"), srgb), 1.0);
  EXPECT_LT(MeanDifference(Read("photo-cmyk-profile.jpg"), srgb), 2.0);
}

TEST(PhotoColour, APngOfGammaOneIsShownAsLinearSamples) {
  if (!kColourProfilesConverted) GTEST_SKIP() << "this build converts no colour profile";
  const Decoded stored = Read("photo.png");
  const Decoded decoded = Read("gamma1.png");
  // Each sample v is a linear value v / 255; in sRGB that is far lighter.
  Decoded expected = stored;
  for (size_t i = 0; i < expected.Pixels.size(); ++i)
    if (i % 4 != 3) expected.Pixels[i] = LinearToSrgbByte(stored.Pixels[i] / 255.0f);
  EXPECT_LT(MeanDifference(decoded, expected), 1.0);
  EXPECT_GT(MeanDifference(decoded, stored), 10.0);
}

TEST(PhotoColour, ABrokenProfileIsAWarningAndThePictureIsTakenAsSrgb) {
  // Little CMS refuses the JPEG's; libpng the PNG's, as it inflates it.
  for (const std::string file : {"photo-broken-profile.jpg", "photo-broken-profile.png"}) {
    SCOPED_TRACE(file);
    const Decoded decoded = Read(file);
    ASSERT_EQ(decoded.Warnings.size(), 1u);
    EXPECT_EQ(decoded.Warnings[0].find("the colour profile of \"" + file + "\" cannot be used ("), 0u)
        << decoded.Warnings[0];
    EXPECT_NE(decoded.Warnings[0].find("); its colours are taken as sRGB"), std::string::npos);
    EXPECT_LT(MeanDifference(decoded, Read("photo.png")), 1.0);
  }
}

TEST(PhotoTransparency, RowsComeWithTheirAlpha) {
  // The right quarter clear, a band of the left quarter half covered (all or nothing in a GIF).
  for (const char* file : {"alpha.png", "alpha-lossless.webp", "alpha.tif", "binary-alpha.gif", "binary-alpha.png"}) {
    SCOPED_TRACE(file);
    const Decoded decoded = Read(file);
    ASSERT_EQ(decoded.Samples, 4u);
    const bool binary = std::strstr(file, "binary") != nullptr;
    EXPECT_EQ(decoded.At(2, 2)[3], 255);
    EXPECT_EQ(decoded.At(50, 2)[3], 0);
    EXPECT_NEAR(decoded.At(2, 20)[3], binary ? 0 : 128, 1);
  }
  EXPECT_EQ(Read("picture.png").Samples, 3u);
}

// A 2 × 1 picture with alpha, one pixel opaque red, one half covered white; over `background`.
FramedPicture FramedOver(ColorValue background) {
  const LinearRgb under = ColorValueToLinear(background);
  FrameBuilder builder({.PixelsPerLine = 1, .MaxLines = 1, .Fit = FrameFit::Stretch, .Background = {under.Red, under.Green, under.Blue}});
  builder.EighthsWanted(2, 1);
  builder.Begin(2, 1);
  const uint8_t row[8] = {255, 0, 0, 255, 255, 255, 255, 0};
  builder.RowRgba(0, row);
  return builder.Take();
}

TEST(PhotoTransparency, TransparentPixelsAreDrawnOverTheBackgroundInLinearLight) {
  // One display pixel's two frame pixels: opaque red stays; a clear pixel is the background.
  for (const ColorValue background : {ColorValue{0x000000}, ColorValue{0x3366CC}}) {
    SCOPED_TRACE(background);
    const FramedPicture framed = FramedOver(background);
    ASSERT_EQ(framed.Frame.Width, 2u);
    const LinearRgb under = ColorValueToLinear(background);
    EXPECT_NEAR(framed.Frame.At(0, 0)[0], 1.0f, 1e-6);
    EXPECT_NEAR(framed.Frame.At(0, 0)[1], 0.0f, 1e-6);
    EXPECT_NEAR(framed.Frame.At(1, 0)[0], under.Red, 1e-6);
    EXPECT_NEAR(framed.Frame.At(1, 0)[1], under.Green, 1e-6);
    EXPECT_NEAR(framed.Frame.At(1, 0)[2], under.Blue, 1e-6);
  }
}

// A 32-bit BMP of 2 × 1 pixels with a 108-byte header (BITMAPV4) and the given masks.
Bytes Bmp32(uint32_t alphaMask, uint32_t compression, const std::array<uint32_t, 2>& pixels) {
  Bytes bytes(14 + 108 + 8, 0);
  auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
  };
  bytes[0] = 'B', bytes[1] = 'M';
  put32(2, uint32_t(bytes.size()));
  put32(10, 14 + 108);
  put32(14, 108);
  put32(18, 2), put32(22, 1);
  bytes[26] = 1, bytes[28] = 32;
  put32(30, compression);
  put32(54, 0x00FF0000), put32(58, 0x0000FF00), put32(62, 0x000000FF), put32(66, alphaMask);
  put32(122, pixels[0]), put32(126, pixels[1]);
  return bytes;
}

TEST(PhotoTransparency, A32BitBmpHasAlphaOnlyWhereItsHeaderHasAnAlphaMask) {
  const Decoded masked = ReadBytes(Bmp32(0xFF000000, 3, {0xFF112233, 0x00445566}), "a.bmp");
  ASSERT_EQ(masked.Samples, 4u);
  EXPECT_EQ(masked.At(0, 0)[3], 255);
  EXPECT_EQ(masked.At(1, 0)[3], 0);
  EXPECT_EQ(masked.At(0, 0)[0], 0x11);
  // No alpha mask, fourth bytes all 0: opaque, as viewers show it.
  const Decoded plain = ReadBytes(Bmp32(0, 3, {0x00112233, 0x00445566}), "p.bmp");
  EXPECT_EQ(plain.Samples, 3u);
  EXPECT_EQ(plain.At(1, 0)[0], 0x44);
}

// Headers that claim more than 100 megapixels: a JPEG's start of frame, a PNG's IHDR, a BMP's header,
// each with no pixel data at all.
// A small JPEG's tables and start of frame, the frame's size changed, and its scan's start: libjpeg
// reads its header up to there.
Bytes JpegHeader(uint16_t width, uint16_t height) {
  Bytes jpeg = EncodeJpeg(8, 8, Bytes(8 * 8 * 3, 128), JpegKind::Baseline);
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
    } else if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
      jpeg.resize(i + 2 + length);
      break;
    }
  return jpeg;
}

Bytes PngHeader(uint32_t width, uint32_t height) {
  PngFields fields = PatternedPng(kPngRgb, 8, 1, 1);
  Bytes png = BuildPng(fields);
  const size_t ihdr = *FindPngChunk(png, "IHDR");
  for (int i = 0; i < 4; ++i) png[ihdr + 8 + i] = uint8_t(width >> (24 - 8 * i)), png[ihdr + 12 + i] = uint8_t(height >> (24 - 8 * i));
  // The chunk's CRC again, over its type and data.
  Bytes covered(png.begin() + long(ihdr) + 4, png.begin() + long(ihdr) + 21);
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : covered) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFF;
  for (int i = 0; i < 4; ++i) png[ihdr + 21 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

Bytes BmpHeader(uint32_t width, uint32_t height) {
  Bytes bmp = Bmp32(0, 0, {0, 0});
  for (int i = 0; i < 4; ++i) bmp[18 + i] = uint8_t(width >> (8 * i)), bmp[22 + i] = uint8_t(height >> (8 * i));
  bmp[28] = 24;
  return bmp;
}

TEST(PhotoBounds, AHeaderOfMoreThanAHundredMegapixelsIsRefusedInEveryFormat) {
  struct Case {
    const char* Name;
    test::Bytes Bytes;
  };
  const Case cases[] = {
      {"huge.jpg", JpegHeader(10001, 10000)}, {"huge.png", PngHeader(10001, 10000)}, {"huge.bmp", BmpHeader(10001, 10000)},
      {"wide.jpg", JpegHeader(60000, 60000)}, {"wide.png", PngHeader(60000, 60000)}, {"wide.bmp", BmpHeader(60000, 60000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      ReadBytes(c.Bytes, c.Name);
      ADD_FAILURE() << "read";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Kind(), FailureKind::PictureTooLarge);
      EXPECT_NE(failure.Message().find("The picture is too large to decode: \"" + std::string(c.Name) + "\""),
                std::string::npos)
          << failure.Message();
    }
  }
  // At the limit, the refusal is of the missing data, not of the size.
  for (const Case& c : {Case{"edge.jpg", JpegHeader(10000, 10000)}, Case{"edge.png", PngHeader(10000, 10000)},
                        Case{"edge.bmp", BmpHeader(10000, 10000)}}) {
    SCOPED_TRACE(c.Name);
    try {
      ReadBytes(c.Bytes, c.Name);
      ADD_FAILURE() << "read";
    } catch (const Failure& failure) {
      EXPECT_NE(failure.Kind(), FailureKind::PictureTooLarge) << failure.Message();
    }
  }
}

}  // namespace
}  // namespace vexlume::test
