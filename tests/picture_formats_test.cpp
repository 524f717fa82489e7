// The photo formats that vexlume-fit reads besides PNG, BMP and JPEG (WebP, GIF, TIFF, HEIF and AVIF),
// told by their content: each decodes to the pixels of the picture it was made from (the small files
// of tests/data/formats, made by scripts/make-format-fixtures), a file of no such format is refused
// naming the formats, a damaged one is refused with its decoder's failure, and a header that claims a
// picture too large is refused before any pixel is decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "image/decode_bounds.h"
#include "image/heif_reader.h"
#include "image/picture_colors.h"
#include "image/picture_format.h"
#include "io/failure.h"
#include "support/memory_files.h"
#include "support/image_fixtures.h"

namespace vexlume::test {
namespace {

struct Decoded {
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
};

class Collect final : public RgbRowSink {
 public:
  explicit Collect(Decoded& into, unsigned eighths) : Into_(into), Eighths_(eighths) {}
  unsigned EighthsWanted(uint32_t, uint32_t) override { return Eighths_; }
  void Begin(uint32_t w, uint32_t h) override { Into_.Width = w, Into_.Height = h; }
  void Row(uint32_t y, const uint8_t* row) override {
    EXPECT_EQ(y, Rows_++);
    Into_.Rgb.insert(Into_.Rgb.end(), row, row + size_t{Into_.Width} * 3);
  }

 private:
  Decoded& Into_;
  unsigned Eighths_;
  uint32_t Rows_ = 0;
};

Decoded Read(const Bytes& bytes, const std::string& name, unsigned eighths = 8) {
  MemoryFileSystem files;
  files.Files[name] = bytes;
  Decoded decoded;
  Collect sink(decoded, eighths);
  ReadPictureColors(files, name, sink);
  return decoded;
}

std::optional<Failure> ReadFailure(const Bytes& bytes, const std::string& name) {
  try {
    Read(bytes, name);
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

// A static build reads no HEIF file (its own test below).
bool Decodable(const std::string& name) {
  return kHeifFilesRead || !(name.ends_with(".heic") || name.ends_with(".avif"));
}

std::optional<PictureFileKind> FormatOf(const Bytes& bytes) { return PictureFormatOf(bytes.data(), bytes.size()); }
std::optional<PictureFileKind> FormatOf(const std::string& text) {
  return PictureFormatOf(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(PictureFormats, AreToldByTheirFirstBytes) {
  const struct {
    std::string Bytes;
    std::optional<PictureFileKind> Kind;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1A\n", 8), PictureFileKind::Png},
      {"BM6", PictureFileKind::Bmp},
      {"\xFF\xD8\xFF\xE0", PictureFileKind::Jpeg},
      {std::string("RIFF\x10\0\0\0WEBPVP8L", 16), PictureFileKind::Webp},
      {"GIF87a", PictureFileKind::Gif},
      {"GIF89a\x01\0", PictureFileKind::Gif},
      {std::string("II*\0\x08\0\0\0", 8), PictureFileKind::Tiff},
      {std::string("MM\0*\0\0\0\x08", 8), PictureFileKind::Tiff},
      {std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24), PictureFileKind::Heif},
      {std::string("\0\0\0\x1C" "ftypavif\0\0\0\0avifmif1miaf", 28), PictureFileKind::Heif},
      // A major brand of its own, and HEIF among the compatible ones.
      {std::string("\0\0\0\x18" "ftypmiaf\0\0\0\0mif1heic", 24), PictureFileKind::Heif},
      {std::string("\0\0\0\x14" "ftypmsf1\0\0\0\0hevc", 20), PictureFileKind::Heif},
      // Not pictures read: other RIFF files and ISO media, a GIF of no known version, TIFF's big form,
      // and a compatible brand beyond the ftyp box's end.
      {"RIFF\x10\0\0\0WAVEfmt ", std::nullopt},
      {std::string("\0\0\0\x18" "ftypisom\0\0\0\0isommp41", 24), std::nullopt},
      {std::string("\0\0\0\x10" "ftypmp42\0\0\0\0heic", 20), std::nullopt},
      {"GIF88a", std::nullopt},
      {std::string("II+\0", 4), std::nullopt},
      {"P6 64 48 255", std::nullopt},
      {"GIF8", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatOf(c.Bytes), c.Kind) << ::testing::PrintToString(c.Bytes);
  for (const char* name : {"lossy.webp", "animated.webp"}) EXPECT_EQ(FormatOf(FormatFixture(name)), PictureFileKind::Webp);
  for (const char* name : {"picture.gif", "animated.gif"}) EXPECT_EQ(FormatOf(FormatFixture(name)), PictureFileKind::Gif);
  for (const char* name : {"strips.tif", "tiles.tif"}) EXPECT_EQ(FormatOf(FormatFixture(name)), PictureFileKind::Tiff);
  for (const char* name : {"picture.heic", "picture.avif"}) EXPECT_EQ(FormatOf(FormatFixture(name)), PictureFileKind::Heif);
}

// The largest difference of a channel, that at the middles of the pictures' 8 x 8 blocks, and the
// mean over all channels, from the reference picture.
struct Difference {
  int Largest = 0;
  int LargestInBlocks = 0;
  double Mean = 0;
};

Difference Compare(const Decoded& decoded, const Decoded& reference) {
  Difference difference;
  if (decoded.Rgb.size() != reference.Rgb.size() || decoded.Width != reference.Width) return {256, 256, 256};
  double sum = 0;
  for (size_t i = 0; i < decoded.Rgb.size(); ++i) {
    const int d = std::abs(int(decoded.Rgb[i]) - int(reference.Rgb[i]));
    difference.Largest = std::max(difference.Largest, d);
    const size_t pixel = i / 3;
    if (pixel % decoded.Width % 8 == 4 && pixel / decoded.Width % 8 == 4)
      difference.LargestInBlocks = std::max(difference.LargestInBlocks, d);
    sum += d;
  }
  difference.Mean = sum / double(decoded.Rgb.size());
  return difference;
}

// What lossy pictures keep of the blocks of saturated colours: their middles within 16 (of 255) a
// channel, and all pixels within a mean of 10 over all channels: the edges lose much of their colour
// to chroma kept at half the resolution (libwebp's own dwebp gives the same pixels). A channel
// swapped or a row out of place costs far more.
constexpr int kLossyInBlocks = 16;
constexpr double kLossyMean = 10.0;

TEST(PictureFormats, EachDecodesToThePixelsOfThePictureItWasMadeFrom) {
  const struct {
    const char* File;
    const char* Reference;  // the PNG that it was made from, read as the fitter reads it
    int Largest;            // the largest difference of a channel allowed
    double Mean;
  } cases[] = {
      // Lossless: exactly the picture (transparency drawn over white as the PNG reader draws it).
      {"lossless.webp", "picture.png", 0, 0},
      {"alpha.webp", "alpha.png", 0, 0},
      {"animated.webp", "picture.png", 0, 0},
      {"animated-from-gif.webp", "picture.png", 0, 0},
      {"picture.gif", "picture.png", 0, 0},
      {"interlaced.gif", "picture.png", 0, 0},
      {"animated.gif", "picture.png", 0, 0},
      {"transparent.gif", "binary-alpha.png", 0, 0},
      {"strips.tif", "picture.png", 0, 0},
      {"tiles.tif", "picture.png", 0, 0},
      {"planes.tif", "picture.png", 0, 0},
      {"rgb16.tif", "picture.png", 0, 0},
      {"palette.tif", "picture.png", 0, 0},
      {"pages.tif", "picture.png", 0, 0},
      {"grey.tif", "grey.png", 0, 0},
      {"grey16.tif", "grey.png", 0, 0},
      // Premultiplied by libtiff before it is drawn over white: a rounding apart.
      {"alpha.tif", "alpha.png", 1, 0.5},
      // There and back through inks by the naive conversion.
      {"cmyk.tif", "picture.png", 2, 0.5},
      // Lossy.
      {"lossy.webp", "picture.png", 255, kLossyMean},
      {"lossy-alpha.webp", "alpha.png", 255, kLossyMean},
      {"picture.heic", "picture.png", 255, kLossyMean},
      {"alpha.heic", "alpha.png", 255, kLossyMean},
      {"picture.avif", "picture.png", 255, kLossyMean},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    if (!Decodable(c.File)) continue;
    const Decoded reference = Read(FormatFixture(c.Reference), c.Reference);
    const Decoded decoded = Read(FormatFixture(c.File), c.File);
    ASSERT_EQ(decoded.Width, reference.Width);
    ASSERT_EQ(decoded.Height, reference.Height);
    const Difference difference = Compare(decoded, reference);
    EXPECT_LE(difference.Largest, c.Largest);
    EXPECT_LE(difference.LargestInBlocks, std::min(c.Largest, kLossyInBlocks));
    EXPECT_LE(difference.Mean, c.Mean);
  }
}

TEST(PictureFormats, WhatAPictureLeavesUncoveredOfItsScreenIsTransparent) {
  // The sink takes no alpha: what is bare comes over black.
  const Decoded picture = Read(FormatFixture("picture.png"), "picture.png");
  Decoded onScreen{96, 64, std::vector<uint8_t>(96 * 64 * 3, 0)};
  for (uint32_t y = 0; y < picture.Height; ++y)
    std::copy_n(&picture.Rgb[size_t{y} * picture.Width * 3], picture.Width * 3, &onScreen.Rgb[((y + 8) * 96 + 16) * 3]);
  for (const char* file : {"offset.gif", "offset.webp"}) {
    SCOPED_TRACE(file);
    const Decoded decoded = Read(FormatFixture(file), file);
    ASSERT_EQ(decoded.Width, 96u);
    ASSERT_EQ(decoded.Height, 64u);
    EXPECT_EQ(decoded.Rgb, onScreen.Rgb);
  }
}

TEST(PictureFormats, AStillWebpIsScaledWhileDecodingAsTheSinkAsks) {
  const Decoded reference = Read(FormatFixture("picture.png"), "picture.png");
  for (const unsigned eighths : {4u, 3u, 1u}) {
    SCOPED_TRACE(eighths);
    const Decoded scaled = Read(FormatFixture("lossless.webp"), "p.webp", eighths);
    // Rounded up, as JPEG's DCT scaling rounds: 64 x 48 at three eighths is 24 x 18.
    EXPECT_EQ(scaled.Width, (64 * eighths + 7) / 8);
    EXPECT_EQ(scaled.Height, (48 * eighths + 7) / 8);
    // The middle of the top left block keeps its colour.
    const uint32_t x = scaled.Width * 4 / 64, y = scaled.Height * 4 / 48;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(scaled.Rgb[(size_t{y} * scaled.Width + x) * 3 + c], reference.Rgb[(4 * 64 + 4) * 3 + c], 8);
  }
  // An animation's frame is drawn on its canvas unscaled.
  EXPECT_EQ(Read(FormatFixture("animated.webp"), "a.webp", 2).Width, 64u);
}

TEST(PictureFormats, TheContentChoosesTheReaderWhateverTheName) {
  const Decoded reference = Read(FormatFixture("picture.png"), "picture.png");
  for (const auto& [file, name] : {std::pair{"picture.png", "photo.jpg"}, {"lossless.webp", "photo.png"},
                                   {"picture.gif", "photo.tif"}, {"strips.tif", "photo"}, {"picture.heic", "photo.gif"}}) {
    SCOPED_TRACE(name);
    if (!Decodable(file)) continue;
    EXPECT_LE(Compare(Read(FormatFixture(file), name), reference).Mean, kLossyMean);
  }
}

TEST(PictureFormats, AFileOfNoFormatReadIsRefusedNamingTheFileAndTheFormats) {
  for (const std::string& content : {std::string(), std::string("P6 64 48 255\n"), std::string("RIFF\x10\0\0\0WAVEfmt ", 16),
                                    std::string("\0\0\0\x18" "ftypisom\0\0\0\0isommp41", 24)}) {
    const std::optional<Failure> failure = ReadFailure(Bytes(content.begin(), content.end()), "photo.webp");
    ASSERT_TRUE(failure) << ::testing::PrintToString(content);
    EXPECT_EQ(failure->Kind(), FailureKind::InvalidGraphic);
    EXPECT_EQ(failure->Message(), "The file is not a picture of a format that is read: \"photo.webp\" (PNG, BMP, "
                                  "JPEG, WebP, GIF, TIFF, HEIF/HEIC and AVIF are read)");
  }
}

Bytes Cut(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + std::min(size, bytes.size())); }

TEST(PictureFormats, DamagedFilesAreRefusedWithTheirDecodersFailure) {
  struct Case {
    std::string Label;
    test::Bytes Bytes;
    FailureKind Kind;
  };
  std::vector<Case> cases;
  const struct {
    const char* File;
    FailureKind Kind;
  } formats[] = {
      {"lossy.webp", FailureKind::WebpError},   {"lossless.webp", FailureKind::WebpError},
      {"animated.webp", FailureKind::WebpError}, {"picture.gif", FailureKind::GifError},
      {"interlaced.gif", FailureKind::GifError}, {"strips.tif", FailureKind::TiffError},
      {"tiles.tif", FailureKind::TiffError},     {"picture.heic", FailureKind::HeifError},
      {"picture.avif", FailureKind::HeifError},
  };
  for (const auto& format : formats) {
    const Bytes whole = FormatFixture(format.File);
    for (const size_t size : {size_t{16}, size_t{40}, whole.size() / 2, whole.size() * 7 / 8})
      cases.push_back({std::string(format.File) + " cut to " + std::to_string(size), Cut(whole, size), format.Kind});
  }
  // Fields that do not hold together: a GIF frame with no colour table, a TIFF whose directory lies
  // past the end, and a TIFF of 7 samples a pixel.
  Bytes noColours = FormatFixture("picture.gif");
  noColours[10] &= 0x7F;
  cases.push_back({"GIF without a colour table", noColours, FailureKind::GifError});
  Bytes farDirectory = FormatFixture("strips.tif");
  farDirectory[4] = farDirectory[5] = farDirectory[6] = 0x7F;
  cases.push_back({"TIFF directory past the end", farDirectory, FailureKind::TiffError});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::optional<Failure> failure = ReadFailure(c.Bytes, "bad.pic");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Kind(), c.Kind) << failure->Message();
    EXPECT_NE(failure->Message().find(": \"bad.pic\""), std::string::npos) << failure->Message();
    // A library's words make one line of the report.
    EXPECT_EQ(failure->Message().find('\n'), std::string::npos) << failure->Message();
  }
}

TEST(PictureFormats, AFileCutAtAnyLengthIsRefusedOrReadButNeverBreaksTheReader) {
  for (const char* file : {"lossy.webp", "animated.webp", "interlaced.gif", "animated.gif", "tiles.tif", "planes.tif",
                           "palette.tif", "picture.heic", "picture.avif"}) {
    SCOPED_TRACE(file);
    const Bytes whole = FormatFixture(file);
    for (size_t size = 0; size < whole.size(); ++size) {
      // The first frame of an animation may be complete long before the file ends; the rest fail.
      if (const std::optional<Failure> failure = ReadFailure(Cut(whole, size), "cut.pic")) {
        EXPECT_NE(failure->Message().find(": \"cut.pic\""), std::string::npos) << size << ": " << failure->Message();
        EXPECT_EQ(failure->Message().find('\n'), std::string::npos) << size << ": " << failure->Message();
      }
    }
  }
}

// --- Headers that claim 60000 x 60000 pixels, each built by hand. ---

void Put16(Bytes& bytes, uint32_t value, bool big = false) {
  if (big) bytes.insert(bytes.end(), {uint8_t(value >> 8), uint8_t(value)});
  else bytes.insert(bytes.end(), {uint8_t(value), uint8_t(value >> 8)});
}
void Put32(Bytes& bytes, uint32_t value, bool big = false) {
  if (big) bytes.insert(bytes.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
  else bytes.insert(bytes.end(), {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}
void PutText(Bytes& bytes, const char* text) { bytes.insert(bytes.end(), text, text + std::char_traits<char>::length(text)); }

// An extended WebP header for an animation, its canvas the size asked for, and nothing more.
Bytes WebpHeader(uint32_t width, uint32_t height) {
  Bytes bytes;
  PutText(bytes, "RIFF");
  Put32(bytes, 22);
  PutText(bytes, "WEBPVP8X");
  Put32(bytes, 10);
  bytes.insert(bytes.end(), {0x02, 0, 0, 0});  // an animation
  for (const uint32_t side : {width - 1, height - 1}) bytes.insert(bytes.end(), {uint8_t(side), uint8_t(side >> 8), uint8_t(side >> 16)});
  return bytes;
}

// A GIF screen descriptor and a frame covering it, without colours.
Bytes GifHeader(uint32_t width, uint32_t height) {
  Bytes bytes;
  PutText(bytes, "GIF89a");
  Put16(bytes, width), Put16(bytes, height);
  bytes.insert(bytes.end(), {0x80, 0, 0});  // a global table of 2 colours
  bytes.insert(bytes.end(), {0, 0, 0, 255, 255, 255});
  bytes.push_back(',');
  Put16(bytes, 0), Put16(bytes, 0), Put16(bytes, width), Put16(bytes, height);
  bytes.insert(bytes.end(), {0, 2, 2, 0x4C, 0x01, 0, ';'});
  return bytes;
}

// A lossless WebP's header alone.
Bytes LosslessWebpHeader(uint32_t width, uint32_t height) {
  Bytes bytes;
  PutText(bytes, "RIFF");
  Put32(bytes, 18);
  PutText(bytes, "WEBPVP8L");
  Put32(bytes, 5);
  bytes.push_back(0x2F);
  Put32(bytes, (width - 1) | (height - 1) << 14);
  bytes.push_back(0);
  return bytes;
}

// A big-endian TIFF of one RGB strip, uncompressed or deflated (compression 8), whose data is not there.
Bytes TiffHeader(uint32_t width, uint32_t height, uint16_t bits = 8, uint16_t compression = 1) {
  Bytes bytes;
  PutText(bytes, "MM");
  Put16(bytes, 42, true), Put32(bytes, 8, true);
  const struct {
    uint16_t Tag, Type;
    uint32_t Value;
  } entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, bits}, {259, 3, compression}, {262, 3, 2},
                 {273, 4, 200},   {277, 3, 3},      {278, 4, height}, {279, 4, width * 3 * bits / 8}};
  Put16(bytes, uint16_t(std::size(entries)), true);
  for (const auto& entry : entries) {
    Put16(bytes, entry.Tag, true), Put16(bytes, entry.Type, true), Put32(bytes, 1, true);
    if (entry.Type == 3) Put16(bytes, entry.Value, true), Put16(bytes, 0, true);
    else Put32(bytes, entry.Value, true);
  }
  Put32(bytes, 0, true);
  return bytes;
}

Bytes Box(const char* type, const Bytes& content) {
  Bytes bytes;
  Put32(bytes, uint32_t(content.size() + 8), true);
  PutText(bytes, type);
  bytes.insert(bytes.end(), content.begin(), content.end());
  return bytes;
}
Bytes FullBox(const char* type, const Bytes& content) {
  Bytes versioned = {0, 0, 0, 0};
  versioned.insert(versioned.end(), content.begin(), content.end());
  return Box(type, versioned);
}
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// A HEIC file whose one picture, an HEVC item with an empty decoder configuration, claims the size.
Bytes HeifHeader(uint32_t width, uint32_t height) {
  Bytes handler(4, 0), primary, location, info, entry, size, configuration(23, 0), association;
  PutText(handler, "pict");
  handler.insert(handler.end(), 13, 0);
  Put16(primary, 1, true);
  location = {0x44, 0x00};  // 4-byte offsets and lengths, no base offset
  Put16(location, 1, true), Put16(location, 1, true), Put16(location, 0, true), Put16(location, 1, true);
  Put32(location, 0, true), Put32(location, 0, true);
  Put16(entry, 1, true), Put16(entry, 0, true);
  PutText(entry, "hvc1");
  entry.push_back(0);
  Put16(info, 1, true);
  Bytes infe = Box("infe", Joined({Bytes{2, 0, 0, 0}, entry}));
  info.insert(info.end(), infe.begin(), infe.end());
  Put32(size, width, true), Put32(size, height, true);
  configuration[0] = 1;
  Put32(association, 1, true), Put16(association, 1, true);
  association.insert(association.end(), {2, 0x81, 0x82});
  const Bytes properties = Box("ipco", Joined({Box("hvcC", configuration), FullBox("ispe", size)}));
  Bytes brands;
  PutText(brands, "heic");
  Put32(brands, 0, true);
  PutText(brands, "mif1heic");
  return Joined({Box("ftyp", brands),
                 FullBox("meta", Joined({FullBox("hdlr", handler), FullBox("pitm", primary), FullBox("iloc", location),
                                         FullBox("iinf", info),
                                         Box("iprp", Joined({properties, FullBox("ipma", association)}))}))});
}

TEST(PictureFormats, AHeaderClaimingTooManyPixelsIsRefusedAtOnce) {
  const struct {
    const char* Name;
    test::Bytes Bytes;
  } cases[] = {
      {"big.webp", WebpHeader(60000, 60000)},
      {"big.gif", GifHeader(60000, 60000)},
      {"big.tif", TiffHeader(60000, 60000)},
      {"big.heic", HeifHeader(60000, 60000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!Decodable(c.Name)) continue;
    const auto start = std::chrono::steady_clock::now();
    const std::optional<Failure> failure = ReadFailure(c.Bytes, c.Name);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Kind(), FailureKind::PictureTooLarge) << failure->Message();
    EXPECT_EQ(failure->Message(), "The picture is too large to decode: \"" + std::string(c.Name) +
                                      "\" (60000 x 60000 pixels, more than " + std::to_string(kMaxDecodedPixels) + ")");
    // A hang guard only: nothing of the picture is decoded.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(PictureFormats, ABuildWithoutLibheifRefusesHeifFilesSayingSo) {
  if (kHeifFilesRead) GTEST_SKIP() << "this build reads HEIF files";
  for (const char* file : {"picture.heic", "picture.avif"}) {
    const std::optional<Failure> failure = ReadFailure(FormatFixture(file), file);
    ASSERT_TRUE(failure) << file;
    EXPECT_EQ(failure->Kind(), FailureKind::HeifError);
    EXPECT_EQ(failure->Message(), "HEIF and AVIF pictures are not read by this build: \"" + std::string(file) + "\"");
  }
}

TEST(PictureFormats, AHeaderWhoseDecodingWouldTakeTooMuchMemoryIsRefusedAtOnce) {
  // Under 100 million pixels, but a lossless WebP holds its picture at 4 bytes a pixel besides the
  // output's 3, and a TIFF stored in one deflated strip of 16-bit samples holds that strip of 6 a
  // pixel (libtiff reads an uncompressed one in pieces).
  const struct {
    const char* Name;
    test::Bytes Bytes;
    uint32_t Width, Height;
  } cases[] = {
      {"wide.webp", LosslessWebpHeader(16000, 6000), 16000, 6000},
      {"deep.tif", TiffHeader(10000, 10000, 16, 8), 10000, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<Failure> failure = ReadFailure(c.Bytes, c.Name);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Kind(), FailureKind::PictureTooLarge) << failure->Message();
    const std::string size = std::to_string(c.Width) + " x " + std::to_string(c.Height);
    EXPECT_TRUE(failure->Message().starts_with("Picture of " + size + " pixels needs ")) << failure->Message();
    EXPECT_TRUE(failure->Message().ends_with("bytes to load, more than " + std::to_string(kMaxDecodeBytes) + ": \"" +
                                             c.Name + "\""))
        << failure->Message();
  }
}

}  // namespace
}  // namespace vexlume::test
