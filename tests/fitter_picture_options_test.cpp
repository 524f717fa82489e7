// vexlume-fit's dithering kernels and adjustments as a whole, over files in memory: each kernel makes
// its own picture, the options left at their defaults change no byte, and the adjustments reach the
// fit.
#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

#include "fit/fit_target.h"
#include "support/image_fixtures.h"
#include "support/memory_files.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

// Red climbs from left to right and green from top to bottom, both slowly enough to need
// dithering, while blue jumps about: at y = 0, x = 36 gives 252 and x = 37 gives 3. The samples
// stay below 256.
Bytes Photo(uint32_t width, uint32_t height) {
  PngFields fields;
  fields.Width = width, fields.Height = height, fields.ColorType = kPngRgb;
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint16_t> row;
    for (uint32_t x = 0; x < width; ++x)
      row.insert(row.end(), {uint16_t(30 + 200 * x / width), uint16_t(40 + 170 * y / height),
                             uint16_t((x * 7 + y * 13) % 256)});
    fields.Samples.push_back(row);
  }
  return BuildPng(fields);
}

// The bitmap file, or the exit status and standard error when the fit failed.
Bytes FitBitmap(const Bytes& png, std::vector<std::string> options) {
  MemoryFileSystem files;
  files.Files["in.png"] = png;
  // The file names go in front, so callers pass options alone.
  options.insert(options.begin(), {"in.png", "out.mic"});
  const RunResult result = RunFitterOn(files, options);
  // The error text stands in for the bitmap, so two kernels failing with the same message count as
  // equal pictures and fail the test for distinct ones.
  if (result.ExitStatus != 0) return Bytes(result.Err.begin(), result.Err.end());
  return files.Files["out.mic"];
}

TEST(FitKernels, EachKernelGivesAPictureOfItsOwn) {
  const Bytes photo = Photo(640, 240);
  for (const std::vector<std::string>& depth : {std::vector<std::string>{"--lines", "60"},
                                                std::vector<std::string>{"--lines", "60", "--one-bit"}}) {
    SCOPED_TRACE(::testing::PrintToString(depth));
    // Starts empty for each depth, so a kernel is compared with the others at the same depth and
    // not across depths.
    std::vector<std::pair<Bytes, std::string>> seen;
    // Gives the name of the earlier kernel with the same bytes, or an empty string when the bitmap
    // is new, so a failed check names both kernels.
    auto seenAs = [&](const Bytes& bitmap) {
      for (const auto& [kept, name] : seen)
        if (kept == bitmap) return name;
      return std::string();
    };
    for (const char* kernel : {"fs", "atkinson", "jjn", "stucki", "sierra", "sierra2", "sierra-lite"}) {
      std::vector<std::string> options = depth;
      options.insert(options.end(), {"--dither", kernel});
      const Bytes bitmap = FitBitmap(photo, options);
      EXPECT_EQ(seenAs(bitmap), "") << kernel << " gives the picture of another kernel";
      // Added after the check, or the bitmap would find itself.
      seen.emplace_back(bitmap, kernel);
    }
    // Half strength is a picture of its own too.
    std::vector<std::string> half = depth;
    half.insert(half.end(), {"--dither", "fs", "--dither-strength", "50"});
    // Compared with the seven kernels above, fs at full strength among them.
    EXPECT_EQ(seenAs(FitBitmap(photo, half)), "");
  }
}

TEST(FitPictureOptions, TheDefaultsWrittenOutChangeNoByte) {
  const Bytes photo = Photo(320, 200);
  const std::vector<std::string> base = {"--lines", "48"};
  const Bytes plain = FitBitmap(photo, base);
  // Each row is added whole to the base options and must reproduce the plain bitmap. Between them
  // the rows cover both spellings of centre, and the border given as a colour and as a palette
  // number.
  const std::vector<std::string> spelled[] = {
      {"--scale", "fit", "--gravity", "centre", "--background", "#000000"},
      {"--gravity", "center", "--background", "0"},
      {"--dither", "fs", "--dither-strength", "100"},
      {"--brightness", "100", "--contrast", "100", "--saturation", "100", "--gamma", "1.0"},
  };
  for (const std::vector<std::string>& extra : spelled) {
    SCOPED_TRACE(::testing::PrintToString(extra));
    std::vector<std::string> options = base;
    options.insert(options.end(), extra.begin(), extra.end());
    EXPECT_EQ(FitBitmap(photo, options), plain);
  }
  std::vector<std::string> crop = base, fill = base;
  crop.push_back("--crop");
  fill.insert(fill.end(), {"--scale", "fill"});
  // Cropping does not reproduce the plain fit by definition, so these two are compared with each
  // other: --crop has to mean the same as --scale fill.
  EXPECT_EQ(FitBitmap(photo, crop), FitBitmap(photo, fill));
}

TEST(FitPictureOptions, AdjustmentsReachTheFit) {
  const Bytes photo = Photo(320, 200);
  const Bytes plain = FitBitmap(photo, {"--lines", "48"});
  // Brightness 0 leaves black alone: every pixel of the picture the fit chose is black's entry.
  MemoryFileSystem files;
  files.Files["in.png"] = photo;
  // Asserted, because p.png is read next and a failed run may not have written it.
  ASSERT_EQ(RunFitterOn(files, {"in.png", "--lines", "48", "--brightness", "0", "--picture", "p.png"}).ExitStatus, 0);
  const IndexedImage dark = LoadPngBytes(files.Files["p.png"]);
  // The pixels of p.png are palette numbers, so black is looked up as an entry of the displayable
  // palette and not compared as a colour.
  const uint8_t black = BorderEntry(DisplayableTarget(DefaultPalette), 0x000000);
  size_t notBlack = 0;
  for (uint32_t y = 0; y < dark.Height(); ++y)
    for (uint32_t x = 0; x < dark.Width(); ++x) notBlack += dark.PixelValue(x, y) != black;
  EXPECT_EQ(notBlack, 0u);
  // These settings have no result as easy to predict as brightness 0, so the test asks just that
  // the bitmap differs from the one made with the defaults.
  for (const std::vector<std::string>& change : {std::vector<std::string>{"--contrast", "60"},
                                                 std::vector<std::string>{"--saturation", "40"},
                                                 std::vector<std::string>{"--gamma", "1.8"}}) {
    std::vector<std::string> options = {"--lines", "48"};
    options.insert(options.end(), change.begin(), change.end());
    EXPECT_NE(FitBitmap(photo, options), plain) << change[0];
  }
}

}  // namespace
}  // namespace vexlume::test
