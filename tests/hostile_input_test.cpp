// Malformed and hostile input through whole runs: each gives its clear refusal, the failure kind and
// the message that names the file, or its normal result; never a crash, and a refused run leaves no
// output file. The reader's own tests (bmp_reader_test.cpp, png_loader_test.cpp) hold the decoders'
// cases; the bitmaps that no reader may load are one table that both go through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/failure_report.h"
#include "support/memory_files.h"
#include "support/bmp_pictures.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

// What a refused run reports: the failure kind, and the message, which names the file after its own
// words and may give details in brackets after the name.
struct Refusal {
  std::string Kind;
  std::string File;
  std::optional<std::string> Words;    // none: libpng's own, which vary with its version
  std::optional<std::string> Details;  // none: whatever details there are, if any
};

Refusal NotABitmap(const std::string& file) { return {"EInvalidGraphic", file, "Bitmap image is not valid", ""}; }

// A refusal: exit 1, nothing on standard output, no output file, and the report of the refusal.
void ExpectRefused(const MemoryRun& run, const Refusal& refusal, const std::string& context) {
  SCOPED_TRACE(context);
  EXPECT_EQ(run.Result.ExitStatus, 1);
  EXPECT_EQ(run.Result.Out, "");
  EXPECT_EQ(run.FilesAdded(), 0u);
  // The report around a message of "|", split there.
  const std::string sample = FailureReport(refusal.Kind, "vexlume", "|");
  const std::string head = sample.substr(0, sample.find('|'));
  const std::string tail = sample.substr(sample.find('|') + 1);
  const std::string& err = run.Result.Err;
  ASSERT_TRUE(err.size() >= head.size() + tail.size() && err.starts_with(head) && err.ends_with(tail)) << err;
  const std::string message = err.substr(head.size(), err.size() - head.size() - tail.size());
  const std::string name = ": \"" + refusal.File + "\"";
  const size_t named = message.find(name);
  ASSERT_NE(named, std::string::npos) << err;
  const std::string words = message.substr(0, named);
  const std::string details = message.substr(named + name.size());
  if (refusal.Words) {
    EXPECT_EQ(words, *refusal.Words);
  } else {
    EXPECT_FALSE(words.empty()) << err;
  }
  if (refusal.Details) {
    EXPECT_EQ(details, *refusal.Details);
  } else {
    EXPECT_TRUE(details.empty() || (details.starts_with(" (") && details.ends_with(")"))) << err;
  }
}

BmpFields SmallBmp(uint32_t compression = 0) {
  BmpFields fields;
  fields.Width = 40;
  fields.Height = 6;
  fields.Palette = DistinctPalette(16);
  PixelRows rows(6, std::vector<uint8_t>(40));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < 40; ++x) rows[y][x] = static_cast<uint8_t>((x + y) % 16);
  fields.PixelData = StoredRows(rows, 8, RowOrder::BottomUp);
  fields.Compression = compression;
  return fields;
}

Bytes SmallPng(int colorType, Interlacing interlacing = Interlacing::None) {
  PngFields fields;
  fields.Width = 20;
  fields.Height = 7;
  fields.ColorType = colorType;
  fields.Interlaced = interlacing == Interlacing::Adam7;
  if (colorType == kPngIndexed) fields.Palette = DistinctPalette(8);
  const unsigned channels = static_cast<unsigned>(PngChannels(colorType));
  for (unsigned y = 0; y < fields.Height; ++y) {
    std::vector<uint16_t> row;
    for (unsigned x = 0; x < fields.Width * channels; ++x) row.push_back(static_cast<uint16_t>((x * 3 + y) % 8));
    fields.Samples.push_back(row);
  }
  return BuildPng(fields);
}

TEST(HostileInput, ATruncatedBmpIsRefusedAtEveryLength) {
  const Bytes whole = BuildBmp(SmallBmp());
  ASSERT_EQ(ConvertInMemory(whole).Result.ExitStatus, 0);
  for (size_t length = 0; length < whole.size(); ++length)
    ExpectRefused(ConvertInMemory(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))),
                  NotABitmap("pic.bmp"), "cut at " + std::to_string(length));
}

TEST(HostileInput, ATruncatedPngIsRefusedAtEveryLength) {
  for (const auto& [colorType, interlacing] :
       {std::pair{kPngIndexed, Interlacing::None}, {kPngRgb, Interlacing::Adam7}, {kPngGrey, Interlacing::None}}) {
    const Bytes whole = SmallPng(colorType, interlacing);
    ASSERT_EQ(ConvertInMemory(whole, "pic.png").Result.ExitStatus, 0);
    // IEND is the last 12 bytes; a file cut inside it still holds the whole picture.
    for (size_t length = 0; length + 12 < whole.size(); ++length)
      ExpectRefused(ConvertInMemory(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)), "pic.png"),
                    {"EPngError", "pic.png", "Read Error", ""},
                    "type " + std::to_string(colorType) + " cut at " + std::to_string(length));
  }
}

TEST(HostileInput, InvalidBitmapsAreRefusedAsInputAndAsColourMap) {
  const Bytes picture = BuildBmp(SmallBmp());
  for (const auto& [name, bytes] : InvalidBitmaps()) {
    ExpectRefused(ConvertInMemory(bytes), NotABitmap("pic.bmp"), name + " as input");
    ExpectRefused(ConvertInMemory(picture, "pic.bmp", {"-c", "map.bmp"}, {{"map.bmp", bytes}}), NotABitmap("map.bmp"),
                  name + " as colour map");
  }
}

TEST(HostileInput, BmpHeadersOfAnySizeThatFitsConvert) {
  struct Case {
    int32_t Width;
    int32_t Height;
    unsigned LineBytes;
  };
  // No columns, no rows, rows top down.
  for (const Case& c : {Case{40, 6, 32}, {0, 6, 32}, {40, 0, 32}, {40, -6, 32}}) {
    const std::string context = std::to_string(c.Width) + " x " + std::to_string(c.Height);
    BmpFields fields = SmallBmp();
    fields.Width = c.Width;
    fields.Height = c.Height;
    const MemoryRun run = ConvertInMemory(BuildBmp(fields));
    EXPECT_EQ(run.Result.ExitStatus, 0) << context << run.Result.Err;
    EXPECT_EQ(run.Result.Out, SizeReport(c.LineBytes, static_cast<uint32_t>(std::abs(c.Height)))) << context;
    EXPECT_EQ(run.FilesAdded(), 3u) << context;
  }
}

TEST(HostileInput, RleHeadersClaimingHugeSizesAreRefusedWithoutDecoding) {
  // RLE data cannot be checked without decoding it; a picture too large to convert is refused
  // before its pixels are read.
  for (const auto& [width, height] : {std::pair{INT32_MAX, 6}, {40, INT32_MAX}, {600, 6}, {40, 300}}) {
    BmpFields fields = SmallBmp(kBmpRle8);
    fields.Width = width;
    fields.Height = height;
    fields.PixelData = {0, 1};  // end of picture at once
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    ExpectRefused(ConvertInMemory(BuildBmp(fields)),
                  {"EPictureTooLarge", "pic.bmp",
                   "The picture is " + size + " pixels; at most 515 x 256 pixels can be converted", ""},
                  size);
  }
}

TEST(HostileInput, DamagedPngs) {
  const Bytes good = SmallPng(kPngIndexed);
  const auto idat = static_cast<std::ptrdiff_t>(*FindPngChunk(good, "IDAT"));
  Bytes crc = good;
  crc[idat + 9] ^= 0x40;  // a byte of the compressed data
  Bytes noIdat(good.begin(), good.begin() + idat);
  AppendPngChunk(noIdat, "IEND", {});
  ExpectRefused(ConvertInMemory(crc, "pic.png"), {"EPngError", "pic.png", std::nullopt, ""}, "damaged image data");
  ExpectRefused(ConvertInMemory(noIdat, "pic.png"), {"EPngError", "pic.png", std::nullopt, ""}, "no IDAT");

  // Image data that inflates to a hundred times what the header allows: libpng reads what the header
  // allows and passes over the rest.
  PngFields tall;
  tall.Width = 20;
  tall.Height = 700;
  tall.ColorType = kPngIndexed;
  tall.Palette = DistinctPalette(8);
  tall.Samples.assign(700, std::vector<uint16_t>(20, 1));
  const Bytes big = BuildPng(tall);
  const size_t at = *FindPngChunk(big, "IDAT");
  Bytes huge(good.begin(), good.begin() + idat);
  huge.insert(huge.end(), big.begin() + static_cast<std::ptrdiff_t>(at),
              big.begin() + static_cast<std::ptrdiff_t>(at + 12 + PngChunkLength(big, at)));
  AppendPngChunk(huge, "IEND", {});
  const MemoryRun extra = ConvertInMemory(huge, "pic.png");
  EXPECT_EQ(extra.Result.ExitStatus, 0) << extra.Result.Err;
  EXPECT_EQ(extra.Result.Out, SizeReport(32, 7));
}

TEST(HostileInput, PngHeadersClaimingAnySize) {
  const auto withSize = [](uint32_t width, uint32_t height) {
    Bytes png = SmallPng(kPngIndexed);
    const size_t ihdr = *FindPngChunk(png, "IHDR");
    Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(ihdr));
    Bytes data(png.begin() + static_cast<std::ptrdiff_t>(ihdr + 8), png.begin() + static_cast<std::ptrdiff_t>(ihdr + 8 + 13));
    for (int i = 0; i < 4; ++i) {
      data[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
      data[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    AppendPngChunk(out, "IHDR", data);
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(ihdr + 25), png.end());
    return out;
  };
  ExpectRefused(ConvertInMemory(withSize(60000, 60000), "pic.png"),
                {"EPictureTooLarge", "pic.png",
                 "The picture is 60000 x 60000 pixels; at most 515 x 256 pixels can be converted", ""},
                "60000 x 60000 input");
  ExpectRefused(ConvertInMemory(withSize(0x7FFFFFFF, 1), "pic.png"), {"EPngError", "pic.png", std::nullopt, ""},
                "2^31-1 wide");
  ExpectRefused(ConvertInMemory(withSize(0x80000000u, 1), "pic.png"), {"EPngError", "pic.png", std::nullopt, ""},
                "2^31 wide");
  // As a colour map only the rows the run can use are decoded: here the data runs out first.
  ExpectRefused(ConvertInMemory(BuildBmp(SmallBmp()), "pic.bmp", {"-c", "map.png"}, {{"map.png", withSize(60000, 60000)}}),
                {"EPngError", "map.png", std::nullopt, ""}, "60000 x 60000 colour map");
}

Bytes HostilePng(const std::string& name) {
  std::ifstream in(std::string(VEXLUME_HOSTILE_PNG) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Made by tests/make-hostile-png: 8 x 4 pixels whose stream holds 5 GB of zeros after its rows, and an
// interlaced picture of 32768 x 100000 pixels in 3 MB. Both are refused as too large, as input and as
// colour map, before the decoder has done much: the refusal comes from the header, or from the first
// MiB of data past the rows.
TEST(HostileInput, PngBombsAreRefusedAsTooLarge) {
  const Bytes picture = BuildBmp(SmallBmp());
  const std::string tooMuchData = "Image data too large to decode";
  struct Case {
    std::string Name;
    std::string AsInput;  // the words of the refusal
    std::string AsMap;
  };
  const Case cases[] = {
      {"zeros-after-rows.png", tooMuchData, tooMuchData},
      {"interlaced-map.png", "The picture is 32768 x 100000 pixels; at most 515 x 256 pixels can be converted",
       tooMuchData},
  };
  for (const Case& c : cases) {
    const Bytes bomb = HostilePng(c.Name);
    ASSERT_GT(bomb.size(), 1000000u) << c.Name;
    ExpectRefused(ConvertInMemory(bomb, "pic.png"), {"EPictureTooLarge", "pic.png", c.AsInput, std::nullopt},
                  c.Name + " as input");
    ExpectRefused(ConvertInMemory(picture, "pic.bmp", {"-c", "map.png"}, {{"map.png", bomb}}),
                  {"EPictureTooLarge", "map.png", c.AsMap, std::nullopt}, c.Name + " as colour map");
  }
}

TEST(HostileInput, PaletteFiles) {
  const Bytes picture = BuildBmp(SmallBmp());
  for (size_t size : {0u, 1u, 767u}) {
    ExpectRefused(ConvertInMemory(picture, "pic.bmp", {"-p", "t.pal"}, {{"t.pal", Bytes(size, 7)}}),
                  {"EInOutError", "t.pal", "Read beyond end of file",
                   " (768 bytes needed, " + std::to_string(size) + " read)"},
                  std::to_string(size) + " bytes");
  }
  EXPECT_EQ(ConvertInMemory(picture, "pic.bmp", {"-p", "t.pal"}, {{"t.pal", Bytes(768, 7)}}).Result.ExitStatus, 0);

  MemoryFileSystem files;
  files.Files["pic.bmp"] = picture;
  files.Directories.insert("dir");
  const auto result = RunVexlumeOn(files, {"pic.bmp", "-p", "dir"});
  EXPECT_EQ(result.Out, "File 'dir' not found.\r\n");
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(files.Files.size(), 1u);
}

// Names as a shell passes them: spaces, letters outside ASCII, a leading dash.
TEST(HostileInput, UnusualFileNames) {
  namespace fs = std::filesystem;
  const fs::path dir = test::NewTestFolder("vexlume-names");
  ASSERT_FALSE(dir.empty());
  const Bytes picture = BuildBmp(SmallBmp());
  for (const std::string name : {"my picture.bmp", "Bild \xC3\xBC\xC3\x9F.BMP", "-pic.bmp", "-h.bmp"}) {
    std::ofstream(dir / PathFromUtf8(name), std::ios::binary).write(reinterpret_cast<const char*>(picture.data()),
                                                      static_cast<std::streamsize>(picture.size()));
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string path = Utf8OfPath(dir / PathFromUtf8(name));
    const std::string palette = Utf8OfPath(dir / PathFromUtf8(stem + ".pal"));
    const RunResult result = RunBinary("'" + path + "' -p '" + palette + "'");
    EXPECT_EQ(result.Out, "File '" + palette + "' not found.\r\n") << name;
    // After "--" every argument is a file name, also one that begins like an option.
    const RunResult plain = RunBinary("-- '" + path + "'");
    EXPECT_EQ(plain.ExitStatus, 0) << name << plain.Err;
    for (const char* extension : {".mic", ".col", ".inv"}) EXPECT_TRUE(fs::exists(dir / PathFromUtf8(stem + extension))) << name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vexlume::test
