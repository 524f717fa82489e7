/*
 * Checks a colour difference that filters two pictures as an eye would blur them at a given number
 * of samples per degree, then compares them by CIEDE2000. Flat, pseudo-random and checkered
 * pictures go through ScielabDifference, and the figure is held against a known answer, the
 * unfiltered PlainDifference or a second route to the same value. The filters and the opponent
 * channels they work in are tested on their own as well. Thread counts and ScielabJudge are
 * compared for exact equality, so a change in the order of summation can fail those tests.
 */
#include "fit/scielab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fit/color_difference.h"
#include "fit/measure.h"
#include "fit/parallel.h"
#include "io/failure.h"

namespace vexlume {
namespace {

LinearPicture Flat(uint32_t width, uint32_t height, LinearRgb color) {
  LinearPicture picture(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      float* p = picture.At(x, y);
      p[0] = color.Red, p[1] = color.Green, p[2] = color.Blue;
    }
  return picture;
}

// A picture of every colour mixed, the same on every run.
LinearPicture Speckled(uint32_t width, uint32_t height, uint32_t seed) {
  LinearPicture picture(width, height);
  uint32_t state = seed;
  for (float& value : picture.Rgb) {
    // Unsigned arithmetic wraps at 32 bits, which keeps the sequence defined and the same on each
    // platform; the next state depends on the last one alone.
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly, so the value stays in [0, 1)
    // and cannot round up to 1.
    value = float(state >> 8) / float(1u << 24);
  }
  return picture;
}

// `base` with `offset` added on the black squares of a checkerboard of `cell` pixels and taken off
// on the white ones.
LinearPicture Checkered(uint32_t width, uint32_t height, LinearRgb base, LinearRgb offset, uint32_t cell = 1) {
  LinearPicture picture = Flat(width, height, base);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Integer division groups pixels into squares: with a cell of 2, x = 3 and y = 0 give 1 + 0,
      // which is odd, so the offset is taken off there.
      const float sign = (x / cell + y / cell) % 2 == 0 ? 1.0f : -1.0f;
      float* p = picture.At(x, y);
      p[0] += sign * offset.Red, p[1] += sign * offset.Green, p[2] += sign * offset.Blue;
    }
  return picture;
}

Rect Whole(const LinearPicture& picture) { return {0, 0, picture.Width, picture.Height}; }

TEST(ScielabTest, IdenticalPicturesDifferByNothing) {
  const LinearPicture picture = Speckled(37, 23, 7);
  for (double samplesPerDegree : {1.0, 12.8, 25.6, 90.0})
    EXPECT_EQ(ScielabDifference(picture, picture, Whole(picture), samplesPerDegree), 0.0) << samplesPerDegree;
  EXPECT_EQ(PlainDifference(picture, picture, Whole(picture)), 0.0);
}

TEST(ScielabTest, FlatFieldsDifferAsTheirColoursDo) {
  // The filters sum to 1, so a flat field keeps its colour and the figure is plain CIEDE2000.
  const LinearRgb pairs[][2] = {
      {{0.2f, 0.2f, 0.2f}, {0.25f, 0.2f, 0.2f}},
      {{0.9f, 0.1f, 0.05f}, {0.8f, 0.2f, 0.1f}},
      {{0.02f, 0.03f, 0.4f}, {0.0f, 0.05f, 0.5f}},
      {{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
      {{0.5f, 0.7f, 0.1f}, {0.5f, 0.7f, 0.1f}},
  };
  for (const auto& pair : pairs) {
    const LinearPicture first = Flat(40, 30, pair[0]), second = Flat(40, 30, pair[1]);
    const double expected = Ciede2000(LinearToLab(pair[0]), LinearToLab(pair[1]));
    // The filtered figure gets a looser bound than the plain one below, since the filter sums
    // bring rounding of their own.
    for (double samplesPerDegree : {3.0, 12.8, 25.6})
      EXPECT_NEAR(ScielabDifference(first, second, Whole(first), samplesPerDegree), expected, 1e-4)
          << pair[0].Red << " " << samplesPerDegree;
    EXPECT_NEAR(PlainDifference(first, second, Whole(first)), expected, 1e-9);
  }
}

// The change of linear light that moves one opponent channel by `amount` and leaves the others.
LinearRgb AlongChannel(int channel, double amount) {
  std::array<double, 3> opponent{};
  opponent[size_t(channel)] = amount;
  return XyzToLinear(OpponentToXyz(opponent));
}

TEST(ScielabTest, FineColourNoiseFadesMuchMoreThanTheSameLightNoise) {
  // A mid grey with a one-pixel checkerboard along each opponent channel in turn.
  const LinearRgb grey{0.2f, 0.2f, 0.2f};
  const LinearPicture flat = Flat(64, 48, grey);
  // The share of the unfiltered difference that is left after filtering. Dividing by
  // PlainDifference matters because the same step along two channels need not be the same
  // CIEDE2000 difference.
  const auto seenShare = [&](int channel) {
    const LinearPicture noisy = Checkered(64, 48, grey, AlongChannel(channel, 0.02));
    return ScielabDifference(noisy, flat, Whole(flat), 25.6) / PlainDifference(noisy, flat, Whole(flat));
  };
  const double lightShare = seenShare(0);
  EXPECT_LT(lightShare, 0.8);
  // The bound is relative to the light channel: if half the light noise were still seen, less than
  // 0.15 of this noise could be.
  EXPECT_LT(seenShare(1), 0.3 * lightShare) << seenShare(1) << " " << lightShare;
  EXPECT_LT(seenShare(2), 0.3 * lightShare) << seenShare(2) << " " << lightShare;
}

TEST(ScielabTest, AFineCheckerboardFadesAsTheViewerStepsBack) {
  const LinearPicture flat = Flat(48, 48, {0.3f, 0.25f, 0.2f});
  const LinearPicture board = Checkered(48, 48, {0.3f, 0.25f, 0.2f}, {0.1f, 0.08f, 0.12f});
  // The unfiltered figure is the start, so even the nearest view has to lower it. After that each
  // figure becomes the next bound, and an equal one fails.
  double nearer = PlainDifference(board, flat, Whole(flat));
  for (double samplesPerDegree : {4.0, 8.0, 16.0, 32.0, 64.0}) {
    const double figure = ScielabDifference(board, flat, Whole(flat), samplesPerDegree);
    EXPECT_LT(figure, nearer) << samplesPerDegree;
    nearer = figure;
  }
}

TEST(ScielabTest, SeparablePassesMatchTheFilterAppliedWhole) {
  // The two-dimensional filter written out directly, the edges repeated, on a picture smaller
  // than the filter's reach so that the edges take part everywhere.
  const LinearPicture picture = Speckled(17, 11, 3);
  for (double samplesPerDegree : {5.0, 12.8, 25.6}) {
    const EyeFilters filters = MakeEyeFilters(samplesPerDegree);
    const std::vector<XyzColor> seen = FilterAsSeen(picture, filters);
    const int width = int(picture.Width), height = int(picture.Height), radius = filters.Radius;
    double worst = 0.0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::array<double, 3> total{};
        for (int c = 0; c < 3; ++c) {
          const OpponentFilter& channel = filters.Channels[c];
          for (size_t g = 0; g < channel.Gaussians.size(); ++g)
            for (int dy = -radius; dy <= radius; ++dy)
              for (int dx = -radius; dx <= radius; ++dx) {
                // Clamping repeats the edge pixel: x = 1 with dx = -3 gives -2, which reads column
                // 0.
                const LinearRgb color =
                    picture.Color(uint32_t(std::clamp(x + dx, 0, width - 1)), uint32_t(std::clamp(y + dy, 0, height - 1)));
                // A Gaussian's value at (dx, dy) is the product of two taps of one row, which is
                // what lets the filter run as two passes. Adding the radius turns offsets from
                // -radius to radius into indexes from 0.
                total[c] += channel.Weights[g] * channel.Gaussians[g][size_t(dx + radius)] *
                            channel.Gaussians[g][size_t(dy + radius)] * XyzToOpponent(LinearToXyz(color))[c];
              }
        }
        // The sums are in opponent channels while FilterAsSeen returns XYZ row by row, so they are
        // converted back before the two are compared.
        const XyzColor direct = OpponentToXyz(total), separable = seen[size_t(y) * width + x];
        worst = std::max({worst, std::fabs(direct.X - separable.X), std::fabs(direct.Y - separable.Y),
                          std::fabs(direct.Z - separable.Z)});
      }
    // The two routes add the same terms in a different order, so they agree to rounding and not to
    // the bit.
    EXPECT_LT(worst, 1e-12) << samplesPerDegree;
  }
}

TEST(ScielabTest, TheFigureDoesNotDependOnTheThreads) {
  const LinearPicture first = Speckled(70, 50, 11), second = Speckled(70, 50, 12);
  const Rect part{3, 5, 60, 41};
  const double alone = ScielabDifference(first, second, part, 25.6, 1);
  // Without this, a measure that returned 0 for any input would pass the equalities below.
  EXPECT_GT(alone, 0.0);
  EXPECT_EQ(ScielabDifference(first, second, part, 25.6, 4), alone);
  EXPECT_EQ(PlainDifference(first, second, part, 4), PlainDifference(first, second, part, 1));
}

TEST(ScielabTest, AJudgeOfOneFrameGivesEachPicturesFigureToTheBit) {
  // The frame filtered once must not change any figure: a search picks layouts by these.
  const LinearPicture frame = Speckled(70, 50, 21);
  const Rect part{3, 5, 60, 41};
  // Declared ahead of the judges that are given its address, so it outlives them.
  WorkerPool workers(3);
  for (double samplesPerDegree : {12.8, 25.6}) {
    const ScielabJudge judge(frame, part, samplesPerDegree, &workers);
    const ScielabJudge alone(frame, part, samplesPerDegree, nullptr);
    for (uint32_t seed : {22u, 23u}) {
      const LinearPicture shown = Speckled(70, 50, seed);
      // ScielabDifference takes the shown picture first and the frame second; the judge holds the
      // frame and is given the shown picture.
      const double expected = ScielabDifference(shown, frame, part, samplesPerDegree, 1);
      EXPECT_EQ(judge.Difference(shown), expected) << samplesPerDegree << " " << seed;
      EXPECT_EQ(alone.Difference(shown), expected) << samplesPerDegree << " " << seed;
    }
    EXPECT_EQ(judge.Difference(frame), 0.0);
  }
  // An empty part has to give exactly 0. A mean over no pixels would be NaN, which equals nothing
  // and would fail here.
  EXPECT_EQ(ScielabJudge(frame, Rect{0, 0, 0, 0}, 25.6, &workers).Difference(frame), 0.0);
  // One line short of the frame. The same frame and part built a judge above, so the refusal is
  // expected from Difference.
  EXPECT_THROW(ScielabJudge(frame, part, 25.6, &workers).Difference(Speckled(70, 49, 1)), Failure);
}

struct SupportCase {
  double SamplesPerDegree;
  int Radius;
};

TEST(ScielabTest, FiltersSpanOneDegreeAndKeepFlatFields) {
  // One degree of view, rounded up to an odd number of samples.
  const SupportCase cases[] = {{1.0, 0}, {2.0, 0}, {2.5, 1}, {12.8, 6}, {25.6, 12}, {64.0, 31}};
  for (const SupportCase& c : cases) {
    const EyeFilters filters = MakeEyeFilters(c.SamplesPerDegree);
    EXPECT_EQ(filters.Radius, c.Radius) << c.SamplesPerDegree;
    for (const OpponentFilter& channel : filters.Channels) {
      double weights = 0.0;
      for (size_t g = 0; g < channel.Gaussians.size(); ++g) {
        double taps = 0.0;
        for (double tap : channel.Gaussians[g]) taps += tap;
        // With the taps of a Gaussian summing to 1 its two-dimensional product does too, and with
        // the weights also summing to 1 a flat field passes through unchanged.
        // FlatFieldsDifferAsTheirColoursDo rests on both sums.
        EXPECT_NEAR(taps, 1.0, 1e-12);
        weights += channel.Weights[g];
      }
      EXPECT_NEAR(weights, 1.0, 1e-12);
    }
  }
}

TEST(ScielabTest, OpponentChannelsGoBackToTheSameXyz) {
  for (const XyzColor& color : {XyzColor{0.9505, 1.0, 1.089}, XyzColor{0.1, 0.05, 0.3}, XyzColor{0, 0, 0}}) {
    const XyzColor back = OpponentToXyz(XyzToOpponent(color));
    EXPECT_NEAR(back.X, color.X, 1e-12);
    EXPECT_NEAR(back.Y, color.Y, 1e-12);
    EXPECT_NEAR(back.Z, color.Z, 1e-12);
  }
}

TEST(ScielabTest, GreysAreNearlyNeutralInTheColourChannels) {
  // Light added evenly moves the luminance channel and leaves the colour channels almost alone, so
  // a fine pattern of light is not taken for a pattern of colour.
  const std::array<double, 3> white = XyzToOpponent(LinearToXyz({1.0f, 1.0f, 1.0f}));
  EXPECT_GT(white[0], 0.8);
  // The limit scales with the luminance channel: at 0.9 there, a colour channel must lie within
  // 0.09 of zero, on either side.
  EXPECT_LT(std::fabs(white[1]), 0.1 * white[0]);
  EXPECT_LT(std::fabs(white[2]), 0.1 * white[0]);
}

TEST(ScielabTest, RefusesWhatItCannotMeasure) {
  const LinearPicture small = Flat(4, 4, {}), other = Flat(5, 4, {});
  EXPECT_THROW(ScielabDifference(small, other, Whole(small), 12.8), Failure);
  EXPECT_THROW(PlainDifference(small, other, Whole(small)), Failure);
  // NaN compares false with everything, so a check for rates of 0 or less would not catch it, and
  // infinity passes such a check too. A bad rate raises std::invalid_argument, while pictures of
  // unequal size raise Failure.
  for (double bad : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_THROW(MakeEyeFilters(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace vexlume
