// vexlume-view: the PNG it writes, its palette and scale, and the failures of writing it.
#include <gtest/gtest.h>

#include <string>

#include "color/palette.h"
#include "display/display_render.h"
#include "image/png_writer.h"
#include "io/failure.h"
#include "support/memory_files.h"
#include "support/display_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

TEST(ViewPng, HoldsTheRenderedColourNumbersAndTheTargetPalette) {
  const DisplayFiles files = MixedFiles(5, 19);
  MemoryFileSystem fs;
  StoreDisplayFiles(fs, files);
  ASSERT_EQ(RunViewerOn(fs, {"pic.mic", "-s", "1"}).ExitStatus, 0);
  const DecodedPng png = DecodeViewPng(fs.Files.at("pic.mic.png"));
  const DisplayPicture picture = RenderDisplay(files, PixelDepth::TwoBits);
  ASSERT_EQ(png.Width, picture.Width);
  ASSERT_EQ(png.Height, picture.Height);
  for (uint32_t y = 0; y < png.Height; ++y)
    for (uint32_t x = 0; x < png.Width; ++x) ASSERT_EQ(png.Rows[y][x], picture.At(x, y)) << x << ", " << y;
  EXPECT_EQ(png.Palette, PaletteColors(DefaultPalette));
}

TEST(ViewPng, APaletteFileBecomesThePngPalette) {
  Bytes paletteFile;
  Palette loaded{};
  for (unsigned i = 0; i < 256; ++i) {
    const Bytes record = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
    paletteFile.insert(paletteFile.end(), record.begin(), record.end());
    loaded[i] = record[0] | record[1] << 8 | record[2] << 16;
  }
  MemoryFileSystem fs;
  StoreDisplayFiles(fs, MixedFiles(3, 5));
  fs.Files["t.pal"] = paletteFile;
  fs.Files["grey.pal"] = Bytes(768, 0x80);
  ASSERT_EQ(RunViewerOn(fs, {"pic.mic", "default.png"}).ExitStatus, 0);
  // Given twice, the last one wins.
  ASSERT_EQ(RunViewerOn(fs, {"-P", "grey.pal", "pic.mic", "-p", "t.pal"}).ExitStatus, 0);
  const DecodedPng withDefault = DecodeViewPng(fs.Files.at("default.png"));
  const DecodedPng withFile = DecodeViewPng(fs.Files.at("pic.mic.png"));
  EXPECT_EQ(withFile.Palette, PaletteColors(loaded));
  EXPECT_EQ(withFile.Rows, withDefault.Rows);
}

TEST(ViewPng, ScaleRepeatsEveryPixelAcrossAndDown) {
  MemoryFileSystem fs;
  StoreDisplayFiles(fs, MixedFiles(3, 7));
  ASSERT_EQ(RunViewerOn(fs, {"pic.mic", "one.png", "-s", "1"}).ExitStatus, 0);
  ASSERT_EQ(RunViewerOn(fs, {"pic.mic", "three.png", "-s", "3"}).ExitStatus, 0);
  const DecodedPng one = DecodeViewPng(fs.Files.at("one.png"));
  const DecodedPng three = DecodeViewPng(fs.Files.at("three.png"));
  ASSERT_EQ(three.Width, 3 * one.Width);
  ASSERT_EQ(three.Height, 3 * one.Height);
  for (uint32_t y = 0; y < three.Height; ++y)
    for (uint32_t x = 0; x < three.Width; ++x) ASSERT_EQ(three.Rows[y][x], one.Rows[y / 3][x / 3]) << x << ", " << y;
}

TEST(ViewPng, AFullDiskFailsWithTheFileLayersFailure) {
  // Noise compresses badly, so that libpng writes during the rows as well as at both ends.
  const DisplayFiles files = MixedFiles(255, 256);
  MemoryFileSystem sized;
  StoreDisplayFiles(sized, files);
  ASSERT_EQ(RunViewerOn(sized, {"pic.mic"}).ExitStatus, 0);
  const size_t whole = sized.Files.at("pic.mic.png").size();
  ASSERT_GT(whole, size_t{100000});

  for (const size_t capacity : {size_t{0}, size_t{20}, size_t{900}, whole / 2, whole - 1, whole}) {
    SCOPED_TRACE(capacity);
    MemoryFileSystem fs;
    StoreDisplayFiles(fs, files);
    fs.WriteCapacity = capacity;
    const RunResult result = RunViewerOn(fs, {"pic.mic"});
    if (capacity == whole) {
      EXPECT_EQ(result.ExitStatus, 0) << result.Err;
      EXPECT_EQ(fs.Files.at("pic.mic.png"), sized.Files.at("pic.mic.png"));
    } else {
      EXPECT_EQ(result.ExitStatus, 1);
      EXPECT_EQ(result.Err, ViewReport(FailureKind::InOutError, "Disk full: \"pic.mic.png\""));
    }
  }
}

TEST(ViewPng, APictureThatLibpngRefusesIsAPngError) {
  MemoryFileSystem fs;
  auto file = fs.Create("empty.png");
  try {
    WriteIndexedPng(*file, 0, 1, DefaultPalette, [](uint32_t, uint8_t*) {});
    FAIL() << "a picture 0 pixels wide was written";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Kind(), FailureKind::PngError);
    EXPECT_FALSE(failure.Message().empty());
  }
}

}  // namespace
}  // namespace vexlume::test
