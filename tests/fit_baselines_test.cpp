/*
 * Tests the simpler fits on inputs whose outcome can be reasoned out: clustering into four
 * centres, one-bit dithering, and a colour dither free of the registers. Small point sets or
 * linear-light frames go in, and the checks look at centres, shares, means and pool membership
 * instead of stored pictures. The picture fits all work towards DisplayableTarget(DefaultPalette),
 * and the last test ranks two of them by MeasureQuality, where the lower figure is the better.
 */
#include "fit/baselines.h"

#include <gtest/gtest.h>

#include "fit/fit_target.h"
#include "fit/measure.h"
#include "fit/one_bit.h"
#include "fit/render.h"
#include "color/palette.h"

namespace vexlume {
namespace {

TEST(KMeansTest, FindsFourSeparatedClustersWhateverTheirOrder) {
  const LabColor centres[4] = {{10, 0, 0}, {40, 30, -20}, {60, -40, 40}, {90, 5, 5}};
  std::vector<WeightedLab> points;
  for (int repeat = 0; repeat < 25; ++repeat)
    for (int k : {2, 0, 3, 1}) {
      // Offsets run through -2, -1, 0, 1, 2 five times over 25 repeats and sum to zero, so each
      // cluster's mean is exactly its centre. The first spreads over lightness 8 to 12, far from
      // the next at 38 to 42.
      const float offset = float(repeat % 5) - 2.0f;
      points.push_back({{centres[k].Lightness + offset, centres[k].A - offset, centres[k].B}, 1.0f});
    }
  const std::array<LabColor, 4> found = KMeansFour(points);
  // Started from the lightness quarters, the centres come out in order of lightness.
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(found[k].Lightness, centres[k].Lightness, 1e-3f) << k;
    EXPECT_NEAR(found[k].A, centres[k].A, 1e-3f) << k;
    EXPECT_NEAR(found[k].B, centres[k].B, 1e-3f) << k;
  }
  // A second run on the same points must give the very same float, so the clustering may not
  // depend on unseeded chance.
  EXPECT_EQ(KMeansFour(points)[2].A, found[2].A);
}

TEST(KMeansTest, WeightsPullTheCentres) {
  // Two colours only: the heavier one dominates the quarters it falls in.
  std::vector<WeightedLab> points = {{{20, 0, 0}, 3.0f}, {{80, 0, 0}, 1.0f}};
  const std::array<LabColor, 4> found = KMeansFour(points);
  // Exact equality shows that neither end centre mixes the colours: one centre over both would lie
  // at (3 * 20 + 80) / 4 = 35. The two middle centres are left open.
  EXPECT_EQ(found[0].Lightness, 20.0f);
  EXPECT_EQ(found[3].Lightness, 80.0f);
}

struct ShareCase {
  // Qualified because the member bears its type's name; the bare name would change its meaning
  // inside the struct, which compilers may reject.
  vexlume::Dithering Dithering;
  float Grey;        // linear light of a flat frame
  double Minimum, Maximum;  // share of bits set
};

TEST(OneBitTest, FlatGreysGetTheirShareOfWhite) {
  const FitTarget target = DisplayableTarget(DefaultPalette);
  // Error diffusion must keep the mean within 0.01 and the ordered dither within 0.02. Without
  // dithering a flat frame goes wholly one way: 0.2 sets no bit, 0.7 sets them all.
  const ShareCase cases[] = {
      {Dithering::ErrorDiffusion, 0.2f, 0.19, 0.21}, {Dithering::ErrorDiffusion, 0.7f, 0.69, 0.71},
      {Dithering::Ordered, 0.2f, 0.18, 0.22},        {Dithering::Ordered, 0.7f, 0.68, 0.72},
      {Dithering::None, 0.2f, 0.0, 0.0},             {Dithering::None, 0.7f, 1.0, 1.0},
  };
  for (const ShareCase& c : cases) {
    LinearPicture frame(64, 32);
    std::fill(frame.Rgb.begin(), frame.Rgb.end(), c.Grey);
    const OneBitLayout layout = FitOneBit(frame, {0, 0, 64, 32}, target, c.Dithering);
    // Bits holds one 0 or 1 per pixel, so the sum counts the white ones among 64 * 32 = 2048.
    double set = 0;
    for (uint8_t bit : layout.Bits) set += bit;
    const double share = set / double(layout.Bits.size());
    EXPECT_GE(share, c.Minimum) << int(c.Dithering) << " " << c.Grey;
    EXPECT_LE(share, c.Maximum) << int(c.Dithering) << " " << c.Grey;
  }
}

TEST(OneBitTest, UncoveredPixelsAreBlack) {
  const FitTarget target = DisplayableTarget(DefaultPalette);
  LinearPicture frame(64, 8);
  std::fill(frame.Rgb.begin(), frame.Rgb.end(), 1.0f);
  // The rectangle is X, Y, width, height: columns 8 to 55 and rows 2 to 5. The frame is white
  // everywhere, so black outside can come only from the covering, and no diffused error may spill
  // over its edge.
  const OneBitLayout layout = FitOneBit(frame, {8, 2, 48, 4}, target, Dithering::ErrorDiffusion);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const bool covered = x >= 8 && x < 56 && y >= 2 && y < 6;
      EXPECT_EQ(layout.Bits[y * 64 + x], covered ? 1 : 0) << x << "," << y;
    }
}

// A frame of every hue across and darker downwards, 2N = 256 display pixels wide.
LinearPicture HueFrame(uint32_t height) {
  LinearPicture frame(256, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      // Shade falls from 1 in the top row towards 0.2 at the bottom, without quite reaching it.
      const float t = float(x) / 256.0f, shade = 1.0f - 0.8f * float(y) / float(height);
      float* p = frame.At(x, y);
      // Red fades into green over the left half and green into blue over the right, the three
      // summing to shade. At x = 64, t is 0.25, giving half red, half green and no blue.
      p[0] = shade * (t < 0.5f ? 1.0f - 2.0f * t : 0.0f);
      p[1] = shade * (t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t);
      p[2] = shade * (t < 0.5f ? 0.0f : 2.0f * t - 1.0f);
    }
  return frame;
}

TEST(NoRegisterBaselineTest, EveryCoveredPixelShowsAPoolColourOnBothHalves) {
  const FitTarget target = DisplayableTarget(DefaultPalette);
  const LinearPicture frame = HueFrame(24);
  // The left edge 10 and the right edge 240 are both even, so no pair of display pixels straddles
  // the border.
  const Rect covered{10, 3, 230, 18};
  const LinearPicture shown = FitBaselineNoRegisters(frame, covered, target);
  ASSERT_EQ(shown.Width, frame.Width);
  ASSERT_EQ(shown.Height, frame.Height);
  for (uint32_t y = 0; y < shown.Height; ++y)
    for (uint32_t x = 0; x < shown.Width; x += 2) {
      const bool inside = x >= covered.X && x < covered.X + covered.Width && y >= covered.Y && y < covered.Y + covered.Height;
      // Two neighbouring display pixels form one dithered pixel, hence the step of two and the
      // demand that both halves be equal.
      const LinearRgb left = shown.Color(x, y), right = shown.Color(x + 1, y);
      EXPECT_TRUE(left.Red == right.Red && left.Green == right.Green && left.Blue == right.Blue) << x << "," << y;
      bool inPool = false;
      for (uint8_t index : target.Pool) {
        // Compared without tolerance: a shown pixel has to be a pool colour itself, not one close
        // to it.
        const LinearRgb color = ColorValueToLinear(target.Palette[index]);
        inPool = inPool || (color.Red == left.Red && color.Green == left.Green && color.Blue == left.Blue);
      }
      if (inside) {
        EXPECT_TRUE(inPool) << x << "," << y;
      } else {
        EXPECT_TRUE(left.Red == 0 && left.Green == 0 && left.Blue == 0) << x << "," << y;
      }
    }
}

TEST(NoRegisterBaselineTest, KeepsAPoolColourAndTheMeanOfAnyOther) {
  const FitTarget target = DisplayableTarget(DefaultPalette);
  const LinearRgb poolColor = ColorValueToLinear(target.Palette[target.Pool[40]]);
  // The others lie well inside the palette's colours, where the dither can mix them.
  const LinearRgb others[] = {poolColor, {0.33f, 0.21f, 0.12f}, {0.2f, 0.3f, 0.35f}};
  for (const LinearRgb& color : others) {
    LinearPicture frame(256, 64);
    for (size_t i = 0; i < frame.Rgb.size(); i += 3)
      frame.Rgb[i] = color.Red, frame.Rgb[i + 1] = color.Green, frame.Rgb[i + 2] = color.Blue;
    const Rect whole{0, 0, 256, 64};
    const LinearPicture shown = FitBaselineNoRegisters(frame, whole, target);
    double mean[3] = {};
    // Rgb interleaves red, green and blue, so i % 3 picks the channel.
    for (size_t i = 0; i < shown.Rgb.size(); ++i) mean[i % 3] += shown.Rgb[i];
    const double pixels = 256.0 * 64.0;
    EXPECT_NEAR(mean[0] / pixels, color.Red, 2e-3) << color.Red;
    EXPECT_NEAR(mean[1] / pixels, color.Green, 2e-3) << color.Red;
    EXPECT_NEAR(mean[2] / pixels, color.Blue, 2e-3) << color.Red;
    // Comparing addresses singles out the pool colour, which must come back untouched at every
    // pixel; the other two need only keep their mean.
    if (&color == &others[0]) {
      EXPECT_EQ(PlainDifference(shown, frame, whole), 0.0);
    }
  }
}

TEST(NoRegisterBaselineTest, DoesBetterThanFourColoursALine) {
  // Free of the registers, the same dither gains much on a picture of many hues a line.
  const FitTarget target = DisplayableTarget(DefaultPalette);
  const LinearPicture frame = HueFrame(40);
  const Rect whole{0, 0, 256, 40};
  const double free = MeasureQuality(FitBaselineNoRegisters(frame, whole, target), frame, whole);
  // The per-line fit returns a layout that has to be rendered before it can be measured, while the
  // register-free one returns a picture.
  const double perLine = MeasureQuality(RenderLinear(FitBaselinePerLine(frame, whole, target), target), frame, whole);
  // The margin asks for at least 15 % less: against a per-line figure of 1.0, the free one must
  // stay below 0.85.
  EXPECT_LT(free, 0.85 * perLine) << free << " " << perLine;
}

}  // namespace
}  // namespace vexlume
