#include "fit/fitter.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <optional>

#include <gtest/gtest.h>

#include "fit/baselines.h"
#include "fit/fit_target.h"
#include "fit/measure.h"
#include "fit/render.h"
#include "fit/scielab.h"
#include "io/failure.h"
#include "color/palette.h"

namespace vexlume {
namespace {

// A frame of 2N x lines display pixels: smooth hues with some texture, so that every line wants
// different colours; `covered` leaves bars when it is smaller than the frame.
LinearPicture MakeFrame(uint32_t pixelsPerLine, uint32_t lines) {
  LinearPicture frame(pixelsPerLine * 2, lines);
  for (uint32_t y = 0; y < lines; ++y)
    for (uint32_t x = 0; x < frame.Width; ++x) {
      const uint32_t noise = (x * 2654435761u ^ y * 40503u) >> 27;
      float* p = frame.At(x, y);
      p[0] = float(x) / frame.Width;
      p[1] = float(y) / lines * (0.6f + 0.02f * noise);
      p[2] = 0.5f + 0.5f * float((x + 3 * y) % 37) / 37.0f - 0.25f;
    }
  return frame;
}

bool SameLayout(const DisplayLayout& a, const DisplayLayout& b) {
  return a.Registers == b.Registers && a.Values == b.Values && a.InverseCellMap == b.InverseCellMap;
}

class FitterTest : public ::testing::Test {
 protected:
  FitTarget Target_ = DisplayableTarget(DefaultPalette);
  LinearPicture Frame_ = MakeFrame(128, 40);
  Rect Whole_{0, 0, 256, 40};
};

TEST_F(FitterTest, LayoutsKeepTheDisplaysRules) {
  // A pool of a few ramps only: registers must come from it, whatever the picture wants.
  FitTarget narrow = Target_;
  narrow.Pool = {0, 6, 14, 40, 44, 100, 104, 160, 166, 200, 250};
  const Rect bars{20, 3, 200, 30};
  for (RegisterMode mode : {RegisterMode::Four, RegisterMode::Five})
    for (Dithering dithering : {Dithering::ErrorDiffusion, Dithering::Ordered, Dithering::None}) {
      FitOptions options;
      options.Registers = mode;
      options.Dithering = dithering;
      const FitResult result = FitPicture(Frame_, bars, narrow, options);
      EXPECT_EQ(LayoutFault(result.Layout, narrow, mode), "") << int(mode) << " " << int(dithering);
      EXPECT_FALSE(result.Cancelled);
      if (mode == RegisterMode::Five && dithering == Dithering::ErrorDiffusion) {
        EXPECT_GT(std::count(result.Layout.InverseCellMap.begin(), result.Layout.InverseCellMap.end(), kMarkedCell), 0);
      }
    }
}

TEST_F(FitterTest, UncoveredPixelsShowTheBorderColour) {
  const Rect bars{40, 8, 160, 24};  // pixels 20..99 of lines 8..31
  for (RegisterMode mode : {RegisterMode::Four, RegisterMode::Five})
    for (std::optional<uint8_t> border : {std::optional<uint8_t>(), std::optional<uint8_t>(Target_.Pool[5])}) {
      SCOPED_TRACE(std::to_string(int(mode)) + (border ? " border " + std::to_string(*border) : " black"));
      FitOptions options;
      options.Registers = mode;
      options.Border = border;
      const DisplayLayout layout = FitPicture(Frame_, bars, Target_, options).Layout;
      EXPECT_EQ(LayoutFault(layout, Target_, mode), "");
      const uint8_t expected = border ? *border : BorderEntry(Target_, 0x000000);
      size_t wrong = 0;
      for (uint32_t y = 0; y < layout.Lines; ++y)
        for (uint32_t x = 0; x < layout.PixelsPerLine; ++x)
          if (!(y >= 8 && y < 32 && x >= 20 && x < 100)) wrong += ShownIndex(layout, x, y) != expected;
      EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(FitterTest, SameBitsTwiceAndForAnyThreadCount) {
  for (RegisterMode mode : {RegisterMode::Four, RegisterMode::Five}) {
    FitOptions options;
    options.Registers = mode;
    options.Effort = 2;
    options.Seed = 7;
    options.Threads = 1;
    const DisplayLayout one = FitPicture(Frame_, Whole_, Target_, options).Layout;
    const DisplayLayout again = FitPicture(Frame_, Whole_, Target_, options).Layout;
    options.Threads = 4;
    const DisplayLayout four = FitPicture(Frame_, Whole_, Target_, options).Layout;
    EXPECT_TRUE(SameLayout(one, again));
    EXPECT_TRUE(SameLayout(one, four));
    options.Seed = 8;
    const DisplayLayout otherSeed = FitPicture(Frame_, Whole_, Target_, options).Layout;
    EXPECT_EQ(LayoutFault(otherSeed, Target_, mode), "");
  }
}

TEST_F(FitterTest, CancelledSearchReturnsAValidLayout) {
  std::atomic<bool> cancel{true};
  FitOptions options;
  options.Registers = RegisterMode::Five;
  options.Effort = 3;
  options.Cancel = &cancel;
  const FitResult result = FitPicture(Frame_, Whole_, Target_, options);
  EXPECT_TRUE(result.Cancelled);
  EXPECT_EQ(LayoutFault(result.Layout, Target_, RegisterMode::Five), "");
  // Even cut short it is far better than the plain per-line fit.
  const double cut = MeasureQuality(RenderLinear(result.Layout, Target_), Frame_, Whole_);
  const double plain = MeasureQuality(RenderLinear(FitBaselinePerLine(Frame_, Whole_, Target_), Target_), Frame_, Whole_);
  EXPECT_LT(cut, plain);
}

TEST_F(FitterTest, ProgressRisesToOne) {
  std::vector<double> reported;
  FitOptions options;
  options.Effort = 2;
  options.Progress = [&](double fraction) { reported.push_back(fraction); };
  FitPicture(Frame_, Whole_, Target_, options);
  ASSERT_FALSE(reported.empty());
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_DOUBLE_EQ(reported.back(), 1.0);
}

TEST_F(FitterTest, BeatsBothBaselinesAndFiveRegistersBeatFour) {
  const double a = MeasureQuality(RenderLinear(FitBaselineWholePicture(Frame_, Whole_, Target_), Target_), Frame_, Whole_);
  const double b = MeasureQuality(RenderLinear(FitBaselinePerLine(Frame_, Whole_, Target_), Target_), Frame_, Whole_);
  FitOptions options;
  const double four = MeasureQuality(RenderLinear(FitPicture(Frame_, Whole_, Target_, options).Layout, Target_), Frame_, Whole_);
  options.Registers = RegisterMode::Five;
  const double five = MeasureQuality(RenderLinear(FitPicture(Frame_, Whole_, Target_, options).Layout, Target_), Frame_, Whole_);
  EXPECT_LT(four, std::min(a, b));
  EXPECT_LT(five, four);
}

TEST_F(FitterTest, SteeringByTheEyeKeepsTheRulesAndGainsAtItsDistance) {
  for (RegisterMode mode : {RegisterMode::Four, RegisterMode::Five}) {
    FitOptions options;
    options.Registers = mode;
    options.Threads = 1;
    options.ViewingDistance = 0;
    const DisplayLayout blurred = FitPicture(Frame_, Whole_, Target_, options).Layout;
    for (double distance : {3.0, kDefaultViewingDistance}) {
      SCOPED_TRACE(::testing::Message() << int(mode) << " from " << distance);
      options.ViewingDistance = distance;
      options.Threads = 1;
      const DisplayLayout eye = FitPicture(Frame_, Whole_, Target_, options).Layout;
      options.Threads = 4;
      EXPECT_TRUE(SameLayout(eye, FitPicture(Frame_, Whole_, Target_, options).Layout));
      EXPECT_EQ(LayoutFault(eye, Target_, mode), "");
      const auto seen = [&](const DisplayLayout& layout) {
        return ScielabDifference(RenderLinear(layout, Target_), Frame_, Whole_, SamplesPerDegreeAt(distance));
      };
      EXPECT_LT(seen(eye), seen(blurred));
    }
  }
}

TEST_F(FitterTest, TimeLimitEndsTheSearchWithAWholeLayout) {
  // An effort that would take far longer than the limit: the limit ends it, with the best so far.
  FitOptions options;
  options.Registers = RegisterMode::Five;
  options.Effort = 1000;
  options.TimeLimit = 0.2;
  std::vector<double> reported;
  options.Progress = [&](double fraction) { reported.push_back(fraction); };
  const auto start = std::chrono::steady_clock::now();
  const FitResult limited = FitPicture(Frame_, Whole_, Target_, options);
  // A hang guard only: effort 1000 alone takes minutes.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
  EXPECT_FALSE(limited.Cancelled);
  EXPECT_EQ(LayoutFault(limited.Layout, Target_, RegisterMode::Five), "");
  ASSERT_FALSE(reported.empty());
  EXPECT_DOUBLE_EQ(reported.back(), 1.0);
  // Without an effort the time alone sets the end, and the search does better than the default's,
  // seen from its distance and from nearer, where fine noise that the blur hides shows.
  // The time given is many default fits long on this machine, so that a slow one (an emulator)
  // searches as far as a fast one.
  const auto seen = [&](const DisplayLayout& layout, double distance) {
    return ScielabDifference(RenderLinear(layout, Target_), Frame_, Whole_, SamplesPerDegreeAt(distance));
  };
  FitOptions plain;
  plain.Registers = RegisterMode::Five;
  const auto plainStart = std::chrono::steady_clock::now();
  const DisplayLayout plainLayout = FitPicture(Frame_, Whole_, Target_, plain).Layout;
  const double plainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - plainStart).count();
  options.Effort = 1;
  options.TimeLimit = std::max(1.0, 10 * plainSeconds);
  const DisplayLayout searched = FitPicture(Frame_, Whole_, Target_, options).Layout;
  for (double distance : {3.0, kDefaultViewingDistance})
    EXPECT_LT(seen(searched, distance), seen(plainLayout, distance)) << distance;
}

TEST_F(FitterTest, LongerSearchesNeverLookWorseThanTheDefault) {
  // A longer search starts from the default's layout and may only hand back one that the eye sees
  // no worse, from the viewing distance and from half of it: bars, a kernel's values and both
  // register modes each take a path of their own through that.
  struct Case {
    RegisterMode Mode;
    Rect Covered;
    std::optional<DiffusionChoice> Kernel;
  };
  const Case cases[] = {
      {RegisterMode::Four, Whole_, std::nullopt},
      {RegisterMode::Five, Whole_, std::nullopt},
      {RegisterMode::Five, Rect{40, 8, 160, 24}, std::nullopt},
      {RegisterMode::Five, Whole_, DiffusionChoice{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.Mode) << " " << c.Covered.X << " " << c.Kernel.has_value());
    FitOptions options;
    options.Registers = c.Mode;
    options.Kernel = c.Kernel;
    options.Threads = 2;
    const DisplayLayout plain = FitPicture(Frame_, c.Covered, Target_, options).Layout;
    options.Effort = 2;
    const DisplayLayout searched = FitPicture(Frame_, c.Covered, Target_, options).Layout;
    EXPECT_EQ(LayoutFault(searched, Target_, c.Mode), "");
    for (double distance : {kDefaultViewingDistance, kDefaultViewingDistance / 2}) {
      const auto seen = [&](const DisplayLayout& layout) {
        return ScielabDifference(RenderLinear(layout, Target_), Frame_, c.Covered, SamplesPerDegreeAt(distance));
      };
      EXPECT_LE(seen(searched), seen(plain)) << distance;
    }
  }
}

TEST_F(FitterTest, PictureOfPoolColoursIsShownExactly) {
  // Four pool colours in vertical stripes four pixels wide: both the baseline and the fit must find
  // them and show the picture as it is.
  const uint8_t stripes[4] = {0, 46, 120, 206};
  LinearPicture frame(256, 16);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      const LinearRgb c = ColorValueToLinear(DefaultPalette[stripes[(x / 8) % 4]]);
      float* p = frame.At(x, y);
      p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
    }
  const Rect all{0, 0, 256, 16};
  EXPECT_LT(MeasureQuality(RenderLinear(FitBaselineWholePicture(frame, all, Target_), Target_), frame, all), 1e-4);
  EXPECT_LT(MeasureQuality(RenderLinear(FitPicture(frame, all, Target_, FitOptions{}).Layout, Target_), frame, all), 1e-4);
}

TEST_F(FitterTest, UnsupportedFramesFail) {
  EXPECT_THROW(FitPicture(LinearPicture(300, 10), {0, 0, 300, 10}, Target_, FitOptions{}), Failure);
  EXPECT_THROW(FitPicture(Frame_, {0, 0, 258, 40}, Target_, FitOptions{}), Failure);
  FitTarget empty = Target_;
  empty.Pool.clear();
  EXPECT_THROW(FitPicture(Frame_, Whole_, empty, FitOptions{}), Failure);
}

}  // namespace
}  // namespace vexlume
