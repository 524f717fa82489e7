// Malformed and hostile input through whole runs: each gives its clear refusal or its normal result,
// never a crash, and a refused run leaves no output file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/memory_files.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"

namespace vexlume {
namespace {

using test::BmpFields;
using test::BuildBmp;
using test::BuildPng;
using test::Bytes;
using test::PngFields;
using test::StoredRows;
using test::DistinctPalette;
using test::RunResult;
using test::RunVexlumeOn;

struct Outcome {
  RunResult result;
  size_t outputFiles = 0;
};

// Converts `picture` (named `name`) with `options`; counts the files the run added.
Outcome Convert(const Bytes& picture, const std::string& name = "in.bmp", std::vector<std::string> options = {},
                const std::map<std::string, Bytes>& more = {}) {
  MemoryFileSystem files;
  files.files[name] = picture;
  for (const auto& [other, bytes] : more) files.files[other] = bytes;
  const size_t before = files.files.size();
  options.insert(options.begin(), name);
  Outcome outcome;
  outcome.result = RunVexlumeOn(files, options);
  outcome.outputFiles = files.files.size() - before;
  return outcome;
}

std::string KindOf(const RunResult& result) {
  const std::string prefix = "Exception ";
  if (result.err.rfind(prefix, 0) != 0) return "";
  return result.err.substr(prefix.size(), result.err.find(' ', prefix.size()) - prefix.size());
}

// A refusal: exit 1, a whole report of `kind`, no output file.
void ExpectRefused(const Outcome& outcome, const std::string& kind, const std::string& context) {
  EXPECT_EQ(outcome.result.exitStatus, 1) << context;
  EXPECT_EQ(KindOf(outcome.result), kind) << context << ": " << outcome.result.err;
  EXPECT_EQ(outcome.outputFiles, 0u) << context;
}

BmpFields SmallBmp(uint32_t compression = 0) {
  BmpFields fields;
  fields.width = 40;
  fields.height = 6;
  fields.palette = DistinctPalette(16);
  test::PixelRows rows(6, std::vector<uint8_t>(40));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < 40; ++x) rows[y][x] = static_cast<uint8_t>((x + y) % 16);
  fields.pixelData = StoredRows(rows, 8, test::RowOrder::BottomUp);
  fields.compression = compression;
  return fields;
}

Bytes SmallPng(int colorType, bool interlaced) {
  PngFields fields;
  fields.width = 20;
  fields.height = 7;
  fields.colorType = colorType;
  fields.interlaced = interlaced;
  if (colorType == 3) fields.palette = DistinctPalette(8);
  const unsigned channels = colorType == 2 ? 3 : 1;
  for (unsigned y = 0; y < fields.height; ++y) {
    std::vector<uint16_t> row;
    for (unsigned x = 0; x < fields.width * channels; ++x) row.push_back(static_cast<uint16_t>((x * 3 + y) % 8));
    fields.samples.push_back(row);
  }
  return BuildPng(fields);
}

TEST(HostileInput, ATruncatedBmpIsRefusedAtEveryLength) {
  const Bytes whole = BuildBmp(SmallBmp());
  ASSERT_EQ(Convert(whole).result.exitStatus, 0);
  for (size_t length = 0; length < whole.size(); ++length)
    ExpectRefused(Convert(Bytes(whole.begin(), whole.begin() + length)), "EInvalidGraphic",
                  "cut at " + std::to_string(length));
}

TEST(HostileInput, ATruncatedPngIsRefusedAtEveryLength) {
  for (const auto& [colorType, interlaced] : {std::pair{3, false}, {2, true}, {0, false}}) {
    const Bytes whole = SmallPng(colorType, interlaced);
    ASSERT_EQ(Convert(whole, "in.png").result.exitStatus, 0);
    // IEND is the last 12 bytes; a file cut inside it still holds the whole picture.
    for (size_t length = 0; length + 12 < whole.size(); ++length)
      ExpectRefused(Convert(Bytes(whole.begin(), whole.begin() + length), "in.png"), "EPngError",
                    "type " + std::to_string(colorType) + " cut at " + std::to_string(length));
  }
}

TEST(HostileInput, BmpHeadersClaimingAnySize) {
  struct Case {
    int32_t width;
    int32_t height;
    std::string kind;  // empty: converts
  };
  const Case cases[] = {
      {40, 6, ""},
      {0, 6, ""},
      {40, 0, ""},
      {40, -6, ""},  // top-down rows
      {-1, 6, "EInvalidGraphic"},
      {INT32_MIN, 6, "EInvalidGraphic"},
      {40, INT32_MIN, "EInvalidGraphic"},
      {INT32_MAX, 6, "EInvalidGraphic"},  // its rows cannot be in the file
      {40, INT32_MAX, "EInvalidGraphic"},
      {INT32_MAX, INT32_MAX, "EInvalidGraphic"},
      {1, -INT32_MAX, "EInvalidGraphic"},
  };
  for (const Case& c : cases) {
    BmpFields fields = SmallBmp();
    fields.width = c.width;
    fields.height = c.height;
    const Outcome outcome = Convert(BuildBmp(fields));
    const std::string context = std::to_string(c.width) + " x " + std::to_string(c.height);
    if (c.kind.empty()) {
      EXPECT_EQ(outcome.result.exitStatus, 0) << context << outcome.result.err;
      EXPECT_EQ(outcome.outputFiles, 3u) << context;
    } else {
      ExpectRefused(outcome, c.kind, context);
    }
  }
}

TEST(HostileInput, RleHeadersClaimingHugeSizesAreRefusedWithoutDecoding) {
  // RLE data cannot be checked without decoding it; a picture too large to convert is refused
  // before its pixels are read.
  for (const auto& [width, height] : {std::pair{INT32_MAX, 6}, {40, INT32_MAX}, {600, 6}, {40, 300}}) {
    BmpFields fields = SmallBmp(1);
    fields.width = width;
    fields.height = height;
    fields.pixelData = {0, 1};  // end of picture at once
    ExpectRefused(Convert(BuildBmp(fields)), "EPictureTooLarge", std::to_string(width) + " x " + std::to_string(height));
  }
}

TEST(HostileInput, BmpPalettesAndOffsetsPastTheEnd) {
  const Bytes good = BuildBmp(SmallBmp());
  const auto patched = [&](size_t at, uint32_t value) {
    Bytes bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
  };
  constexpr size_t kPixelOffsetField = 10;
  constexpr size_t kColoursUsedField = 14 + 32;
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"pixel offset past the end", patched(kPixelOffsetField, 1u << 30)},
      {"pixel offset leaving too few bytes", patched(kPixelOffsetField, static_cast<uint32_t>(good.size() - 10))},
      {"pixel offset 2^32 - 1", patched(kPixelOffsetField, 0xFFFFFFFF)},
      {"palette of 2^31 - 1 colours", patched(kColoursUsedField, 0x7FFFFFFF)},
      {"palette cut by the end of the file", Bytes(good.begin(), good.begin() + 14 + 40 + 20)},
  };
  for (const auto& [what, bytes] : cases) ExpectRefused(Convert(bytes), "EInvalidGraphic", what);
}

TEST(HostileInput, RleStreamsThatLeaveThePicture) {
  const std::vector<Bytes> streams = {
      {50, 1, 0, 1},                 // a run past the right edge (40 pixels)
      {0, 2, 41, 0, 0, 1},           // a delta past the right edge
      {0, 2, 0, 7, 0, 1},            // a delta above the top row
      {0, 45, 0, 1},                 // an absolute run past the right edge, and no data for it
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},  // end of line past the top, then a pixel
      {4, 1},                        // no end of picture
  };
  for (size_t i = 0; i < streams.size(); ++i) {
    BmpFields fields = SmallBmp(1);
    fields.pixelData = streams[i];
    ExpectRefused(Convert(BuildBmp(fields)), "EInvalidGraphic", "stream " + std::to_string(i));
  }
}

TEST(HostileInput, DamagedPngs) {
  const Bytes good = SmallPng(3, false);
  std::vector<std::pair<std::string, Bytes>> damaged;
  Bytes crc = good;
  crc[*test::FindPngChunk(crc, "IDAT") + 9] ^= 0x40;  // a byte of the compressed data
  damaged.emplace_back("bad IDAT CRC", crc);
  Bytes noIdat(good.begin(), good.begin() + static_cast<long>(*test::FindPngChunk(good, "IDAT")));
  test::AppendPngChunk(noIdat, "IEND", {});
  damaged.emplace_back("no IDAT", noIdat);
  // Image data that inflates to a hundred times what the header allows.
  Bytes huge(good.begin(), good.begin() + static_cast<long>(*test::FindPngChunk(good, "IDAT")));
  {
    PngFields tall;
    tall.width = 20;
    tall.height = 700;
    tall.colorType = 3;
    tall.palette = DistinctPalette(8);
    tall.samples.assign(700, std::vector<uint16_t>(20, 1));
    const Bytes big = BuildPng(tall);
    const size_t at = *test::FindPngChunk(big, "IDAT");
    const uint32_t length = big[at] << 24 | big[at + 1] << 16 | big[at + 2] << 8 | big[at + 3];
    huge.insert(huge.end(), big.begin() + static_cast<long>(at), big.begin() + static_cast<long>(at + 12 + length));
    test::AppendPngChunk(huge, "IEND", {});
  }
  for (const auto& [what, bytes] : damaged) ExpectRefused(Convert(bytes, "in.png"), "EPngError", what);
  // libpng reads what the header allows and passes over the rest.
  const Outcome extra = Convert(huge, "in.png");
  EXPECT_EQ(extra.result.exitStatus, 0) << extra.result.err;
  EXPECT_EQ(extra.result.out, "Width: 32 bytes\r\nHeight: 7 lines\r\n");
}

TEST(HostileInput, PngHeadersClaimingAnySize) {
  const auto withSize = [](uint32_t width, uint32_t height) {
    Bytes png = SmallPng(3, false);
    const size_t ihdr = *test::FindPngChunk(png, "IHDR");
    Bytes out(png.begin(), png.begin() + static_cast<long>(ihdr));
    Bytes data(png.begin() + static_cast<long>(ihdr + 8), png.begin() + static_cast<long>(ihdr + 8 + 13));
    for (int i = 0; i < 4; ++i) {
      data[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
      data[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    test::AppendPngChunk(out, "IHDR", data);
    out.insert(out.end(), png.begin() + static_cast<long>(ihdr + 25), png.end());
    return out;
  };
  ExpectRefused(Convert(withSize(60000, 60000), "in.png"), "EPictureTooLarge", "60000 x 60000 input");
  ExpectRefused(Convert(withSize(0x7FFFFFFF, 1), "in.png"), "EPngError", "2^31-1 wide");
  ExpectRefused(Convert(withSize(0x80000000u, 1), "in.png"), "EPngError", "2^31 wide");
  // As a colour map only the rows the run can use are decoded: here the data runs out first.
  ExpectRefused(Convert(BuildBmp(SmallBmp()), "in.bmp", {"-c", "map.png"}, {{"map.png", withSize(60000, 60000)}}),
                "EPngError", "60000 x 60000 colour map");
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
  for (const std::string name : {"zeros-after-rows.png", "interlaced-map.png"}) {
    const Bytes bomb = HostilePng(name);
    ASSERT_GT(bomb.size(), 1000000u) << name;
    const Outcome asInput = Convert(bomb, "in.png");
    ExpectRefused(asInput, "EPictureTooLarge", name + " as input");
    const Outcome asMap = Convert(picture, "in.bmp", {"-c", "map.png"}, {{"map.png", bomb}});
    ExpectRefused(asMap, "EPictureTooLarge", name + " as colour map");
    EXPECT_NE(asMap.result.err.find("Image data too large to decode: \"map.png\""), std::string::npos) << asMap.result.err;
  }
  const Outcome zeros = Convert(HostilePng("zeros-after-rows.png"), "in.png");
  EXPECT_NE(zeros.result.err.find("Image data too large to decode: \"in.png\""), std::string::npos) << zeros.result.err;
}

TEST(HostileInput, PaletteFiles) {
  const Bytes picture = BuildBmp(SmallBmp());
  for (size_t size : {0u, 1u, 767u}) {
    const Outcome outcome = Convert(picture, "in.bmp", {"-p", "t.pal"}, {{"t.pal", Bytes(size, 7)}});
    ExpectRefused(outcome, "EInOutError", std::to_string(size) + " bytes");
    EXPECT_NE(outcome.result.err.find("Read beyond end of file: \"t.pal\" (768 bytes needed, " +
                                      std::to_string(size) + " read)."),
              std::string::npos);
  }
  EXPECT_EQ(Convert(picture, "in.bmp", {"-p", "t.pal"}, {{"t.pal", Bytes(768, 7)}}).result.exitStatus, 0);

  MemoryFileSystem files;
  files.files["in.bmp"] = picture;
  files.directories.insert("dir");
  const auto result = RunVexlumeOn(files, {"in.bmp", "-p", "dir"});
  EXPECT_EQ(result.out, "File 'dir' not found.\r\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(files.files.size(), 1u);
}

// Names as a shell passes them: spaces, letters outside ASCII, a leading dash.
TEST(HostileInput, UnusualFileNames) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/vexlume-names-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const Bytes picture = BuildBmp(SmallBmp());
  for (const std::string name : {"my picture.bmp", "Bild \xC3\xBC\xC3\x9F.BMP", "-pic.bmp", "-h.bmp"}) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(picture.data()),
                                                      static_cast<std::streamsize>(picture.size()));
    const std::string stem = name.substr(0, name.size() - 4);
    const RunResult result =
        test::RunBinary("'" + (dir / name).string() + "' -p '" + (dir / (stem + ".pal")).string() + "'");
    EXPECT_EQ(result.out, "File '" + (dir / (stem + ".pal")).string() + "' not found.\r\n") << name;
    const RunResult converted = test::RunBinary("-- '" + (dir / name).string() + "'");
    // "--" is no option: a plain argument that does not exist as a file.
    EXPECT_EQ(converted.exitStatus, 2) << name;
    const RunResult plain = test::RunBinary("'" + (dir / name).string() + "'");
    EXPECT_EQ(plain.exitStatus, 0) << name << plain.err;
    for (const char* extension : {".mic", ".col", ".inv"}) EXPECT_TRUE(fs::exists(dir / (stem + extension))) << name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vexlume
