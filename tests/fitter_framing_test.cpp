// vexlume-fit's framing as a whole, over files in memory: every pixel outside the picture shows the
// border colour, pixel art taken pixel for pixel comes out as it went in, gravity picks what is kept,
// and the framing options refuse what they cannot use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_files.h"
#include "display/display_render.h"
#include "fit/fit_target.h"
#include "support/image_fixtures.h"
#include "support/memory_files.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

// A photo-like picture with no black in it, so that a band could not pass for picture.
std::vector<uint8_t> Ramps(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      rgb.insert(rgb.end(), {uint8_t(60 + 190 * x / width), uint8_t(80 + 150 * y / height), uint8_t(220 - 100 * x / width)});
  return rgb;
}

struct Fitted {
  RunResult Result;
  MemoryFileSystem Files;
  DisplayPicture Shown;     // what the display shows of the three files
  IndexedImage Preview{};   // the preview, twice the display's size
};

Fitted Fit(const Bytes& png, std::vector<std::string> options) {
  Fitted fit;
  fit.Files.Files["in.png"] = png;
  options.insert(options.begin(), {"in.png", "out.mic", "--preview", "v.png"});
  fit.Result = RunFitterOn(fit.Files, options);
  if (fit.Result.ExitStatus != 0) return fit;
  fit.Shown = RenderDisplay(ReadDisplayFiles(fit.Files, CompanionNames("out.mic"), std::nullopt), PixelDepth::TwoBits);
  fit.Preview = LoadPngBytes(fit.Files.Files["v.png"]);
  return fit;
}

uint32_t Lines(const Fitted& fit) { return fit.Shown.Height; }

TEST(FitBorder, EveryPixelOutsideThePictureShowsTheBorderColour) {
  const FitTarget target = DisplayableTarget(DefaultPalette);
  struct Case {
    const char* Shape;
    uint32_t Width, Height;
    std::vector<std::string> Options;
    uint32_t Left, Right, Lines;  // the picture's pixels of the display, [left, right), and the lines
    uint8_t Border;
  };
  const Case cases[] = {
      {"square", 480, 480, {}, 20, 140, 240, BorderEntry(target, 0x000000)},
      {"square to the left, in red", 480, 480, {"--gravity", "left", "--background", "#FF0000"}, 0, 120, 240,
       BorderEntry(target, 0x0000FF)},
      {"tall, border by palette number", 300, 600, {"--background", "7"}, 50, 110, 240, BorderEntryOfNumber(target, 7)},
      {"wide, enlarged three times", 100, 20, {"--background", "#40C0FF"}, 5, 155, 60, BorderEntry(target, 0xFFC040)},
      {"pixel for pixel, narrower than the frame", 120, 30, {"--scale", "none", "--registers", "4"}, 20, 140, 30,
       BorderEntry(target, 0x000000)},
      {"filling the frame", 640, 480, {"--background", "#FFFFFF"}, 0, 160, 240, BorderEntry(target, 0xFFFFFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shape);
    const Fitted fit = Fit(TruecolorPng(c.Width, c.Height, Ramps(c.Width, c.Height)), c.Options);
    ASSERT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
    ASSERT_EQ(Lines(fit), c.Lines);
    ASSERT_EQ(fit.Preview.Width(), 2 * fit.Shown.Width);
    size_t inside = 0, notBorder = 0, wrong = 0;
    for (uint32_t y = 0; y < fit.Shown.Height; ++y)
      for (uint32_t x = 0; x < fit.Shown.Width; ++x) {
        const bool band = x / 2 < c.Left || x / 2 >= c.Right;
        const uint8_t shown = fit.Shown.At(x, y);
        if (!band) {
          ++inside, notBorder += shown != c.Border;
          continue;
        }
        wrong += shown != c.Border;
        for (uint32_t dy = 0; dy < 2; ++dy)
          for (uint32_t dx = 0; dx < 2; ++dx) wrong += fit.Preview.PixelValue(2 * x + dx, 2 * y + dy) != c.Border;
      }
    EXPECT_EQ(wrong, 0u);
    // The picture itself is not the border.
    EXPECT_GT(notBorder, inside / 2);
  }
}

// Entries of the built-in palette that the display shows as themselves, for pictures drawn in them.
ColorValue Entry(uint8_t index) { return DefaultPalette[index]; }

void Put(std::vector<uint8_t>& rgb, size_t pixel, ColorValue color) {
  rgb[pixel * 3] = uint8_t(color), rgb[pixel * 3 + 1] = uint8_t(color >> 8), rgb[pixel * 3 + 2] = uint8_t(color >> 16);
}

TEST(FitPixelForPixel, PixelArtInThePalettesColoursComesOutAsItWentIn) {
  // 160 x 200 pixels of the display in the palette's own colours, in runs and single pixels, the
  // colours changing every few lines: up to four a line where the four registers can hold them, up
  // to three with five (where the cells' marks may take register 3's place from some pixels).
  const uint8_t kColours[] = {0, 14, 36, 70, 88, 120, 150, 196, 230, 252};
  constexpr uint32_t kWidth = 160, kHeight = 200;
  auto picture = [&](uint32_t most) {
    std::vector<uint8_t> expected(size_t{kWidth} * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      const uint32_t band = y / 7;
      const uint8_t line[4] = {kColours[band % 10], kColours[(band + 3) % 10], kColours[(band + 5) % 10],
                               kColours[(band + 8) % 10]};
      const uint32_t used = most - band % 2;
      for (uint32_t x = 0; x < kWidth; ++x)
        expected[size_t{y} * kWidth + x] = line[(x / (5 + y % 4) + (x % 3 == 0 ? 1 : 0) + y) % used];
    }
    return expected;
  };
  struct Case {
    const char* Form;
    uint32_t Across;  // picture pixels a display pixel
    uint32_t Colours;  // at most, a line
    std::vector<std::string> Options;
  };
  const Case cases[] = {
      {"wide pixels, four registers", 1, 4, {"--scale", "none", "--lines", "200", "--registers", "4"}},
      {"wide pixels, five registers", 1, 3, {"--scale", "none", "--lines", "200"}},
      {"square pixels, two to a display pixel", 2, 3, {"--scale", "none", "--pixel", "square", "--lines", "256"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Form);
    const std::vector<uint8_t> expected = picture(c.Colours);
    std::vector<uint8_t> rgb(size_t{kWidth} * c.Across * kHeight * 3);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth * c.Across; ++x)
        Put(rgb, size_t{y} * kWidth * c.Across + x, Entry(expected[size_t{y} * kWidth + x / c.Across]));
    const Fitted fit = Fit(TruecolorPng(kWidth * c.Across, kHeight, rgb), c.Options);
    ASSERT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
    ASSERT_EQ(fit.Shown.Width, 2 * kWidth);
    ASSERT_EQ(fit.Shown.Height, kHeight);
    size_t differ = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < 2 * kWidth; ++x) {
        const uint8_t want = expected[size_t{y} * kWidth + x / 2];
        differ += fit.Shown.At(x, y) != want;
        differ += fit.Preview.PixelValue(2 * x, 2 * y) != want;
      }
    EXPECT_EQ(differ, 0u);
  }
}

TEST(FitPixelForPixel, GravityChoosesWhatIsKeptAndWhereItGoes) {
  // 200 x 40 display pixels in three blocks, A (columns 0-39), B (40-159) and C (160-199): at width
  // 160 forty columns are cut, by the gravity; the block edges say which columns were kept.
  const uint8_t a = 36, b = 120, c = 196;
  std::vector<uint8_t> rgb(size_t{200} * 40 * 3);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 200; ++x) Put(rgb, size_t{y} * 200 + x, Entry(x < 40 ? a : x < 160 ? b : c));
  struct Case {
    std::vector<std::string> Options;
    uint32_t FirstKept;  // the picture column that display pixel 0 shows
  };
  const Case cases[] = {
      {{"--gravity", "left"}, 0},
      {{"--gravity", "right"}, 40},
      {{}, 20},
      {{"--gravity", "bottom-right"}, 40},
      {{"--gravity", "top"}, 20},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.Options));
    std::vector<std::string> options = {"--scale", "none", "--registers", "4"};
    options.insert(options.end(), k.Options.begin(), k.Options.end());
    const Fitted fit = Fit(TruecolorPng(200, 40, rgb), options);
    ASSERT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
    ASSERT_EQ(fit.Shown.Height, 40u);
    size_t differ = 0;
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 320; ++x) {
        const uint32_t column = k.FirstKept + x / 2;
        differ += fit.Shown.At(x, y) != (column < 40 ? a : column < 160 ? b : c);
      }
    EXPECT_EQ(differ, 0u);
  }
}

TEST(FitFramingOptions, ValuesThatCannotBeUsedAreRefusedAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Err;
  };
  const Case cases[] = {
      {{"--scale", "shrink"}, "the option --scale takes fit, fill, stretch or none, not \"shrink\""},
      {{"--gravity", "middle"}, "the option --gravity takes centre, center, top"},
      {{"--pixel", "square"}, "the option --pixel applies to --scale none only"},
      {{"--scale", "none", "--pixel", "round"}, "the option --pixel takes wide or square"},
      {{"--background", "#12345"}, "the option --background takes a colour as #RRGGBB or a palette number"},
      {{"--background", "#12345G"}, "the option --background takes a colour as #RRGGBB"},
      {{"--background", "256"}, "the option --background takes a colour as #RRGGBB"},
      {{"--dither", "floyd"}, "the option --dither takes fs, ordered, none, atkinson, jjn, stucki, sierra, sierra2 or sierra-lite"},
      {{"--dither-strength", "101"}, "the option --dither-strength takes a whole number from 0 to 100"},
      {{"--dither", "ordered", "--dither-strength", "50"}, "the option --dither-strength applies to error diffusion only"},
      {{"--brightness", "-5"}, "the option --brightness takes a whole number from 0 to 1000"},
      {{"--gamma", "0"}, "the option --gamma takes a number from 0.1 to 10, not \"0\""},
      {{"--gamma", "2."}, "the option --gamma takes a number from 0.1 to 10"},
      {{"--gamma", "1e3"}, "the option --gamma takes a number from 0.1 to 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    MemoryFileSystem files;
    files.Files["in.png"] = TruecolorPng(8, 8, Ramps(8, 8));
    const auto before = files.Files;
    std::vector<std::string> arguments = c.Arguments;
    arguments.insert(arguments.begin(), "in.png");
    const RunResult result = RunFitterOn(files, arguments);
    EXPECT_EQ(result.ExitStatus, 2);
    EXPECT_TRUE(result.Err.starts_with("vexlume-fit: " + c.Err)) << result.Err;
    EXPECT_EQ(files.Files, before);
  }
}

}  // namespace
}  // namespace vexlume::test
