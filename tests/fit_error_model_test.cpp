#include "fit/error_model.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

#include "fit/fit_target.h"
#include "fit/local_moves.h"
#include "fit/parallel.h"
#include "fit/random.h"
#include "color/palette.h"

namespace vexlume {
namespace {

// The model's quick answers (a line's cost change, a pixel's) must be the exact change of its total,
// with four registers or five, under the measure's blur or the eye's channel filters (with a share
// of the blur beside them, and their cross terms, whose couplings along a line are not symmetric),
// with or without a share of each pixel's own unblurred error.
class ErrorModelTest : public ::testing::TestWithParam<std::tuple<bool, bool, bool>> {
 protected:
  bool Five() const { return std::get<0>(GetParam()); }
  float PlainShare() const { return std::get<2>(GetParam()) ? 0.7f : 0.0f; }
  const ChannelKernels* Eye() {
    if (!std::get<1>(GetParam())) return nullptr;
    Eye_ = EyeChannelKernels(25.6);
    return &Eye_;
  }
  static constexpr float kBlurShare = 2.0f;
  void SetUp() override {
    LinearPicture frame(256, 12);
    for (size_t i = 0; i < frame.Rgb.size(); ++i) frame.Rgb[i] = float((i * 7919) % 1000) / 1000.0f;
    Domain_ = MakeFitDomain(frame, {0, 0, 256, 12});
    Pool_ = MakePoolColors(DisplayableTarget(DefaultPalette));
  }
  // Random slots and values on every line.
  void FillRandomly(ErrorModel& model, Random& random) {
    std::vector<uint8_t> values(model.Width());
    for (uint32_t y = 0; y < model.Height(); ++y) {
      LineSlots slots;
      for (auto& slot : slots) slot = uint16_t(random.Below(uint32_t(Pool_.Linear.size())));
      for (auto& value : values) value = uint8_t(random.Below(4));
      model.CommitLine(y, slots, values.data());
    }
    for (int cell = 0; cell < int(model.CellColumns()); ++cell) model.Mark(cell) = uint8_t(random.Below(2));
  }
  FitDomain Domain_;
  PoolColors Pool_;
  ChannelKernels Eye_;
};

TEST_P(ErrorModelTest, LineEvaluationsAreExactChangesOfTheTotal) {
  ErrorModel model(Domain_, Pool_, Five(), nullptr, Eye(), kBlurShare, PlainShare());
  Random random(3);
  FillRandomly(model, random);
  // Marks were changed after the lines went in: rebuild every line under them.
  for (uint32_t y = 0; y < model.Height(); ++y) {
    const LineSlots slots = model.Slots(y);
    std::vector<uint8_t> values(model.Values(y), model.Values(y) + model.Width());
    model.RemoveLine(y);
    model.CommitLine(y, slots, values.data());
  }
  LineScratch scratch;
  for (uint32_t y : {0u, 5u, 11u}) {
    const LineSlots slots = model.Slots(y);
    std::vector<uint8_t> values(model.Values(y), model.Values(y) + model.Width());
    const double with = model.TotalCost();
    model.RemoveLine(y);
    const double without = model.TotalCost();
    model.PrepareLine(y, scratch);
    const float fixed = model.EvaluateFixed(y, scratch, slots, values.data());
    EXPECT_NEAR(fixed, with - without, 1e-3 * std::fabs(with)) << y;
    const float greedy = model.EvaluateGreedy(y, scratch, slots, 4);
    const std::vector<uint8_t> chosen = scratch.Values;
    model.CommitLine(y, slots, chosen.data());
    EXPECT_NEAR(greedy, model.TotalCost() - without, 1e-3 * std::fabs(with)) << y;
  }
}

TEST_P(ErrorModelTest, PixelChangeCostIsTheChangeOfTheTotal) {
  ErrorModel model(Domain_, Pool_, Five(), nullptr, Eye(), kBlurShare, PlainShare());
  Random random(5);
  FillRandomly(model, random);
  for (int trial = 0; trial < 20; ++trial) {
    const uint32_t x = random.Below(model.Width()), y = random.Below(model.Height());
    const uint8_t value = uint8_t(random.Below(4));
    const LinearRgb before = model.Shown(x, y);
    const LinearRgb& after = Pool_.Linear[model.SlotForValue(x, y, value)];
    const float d[3] = {after.Red - before.Red, after.Green - before.Green, after.Blue - before.Blue};
    const double total = model.TotalCost();
    const float predicted = model.PixelChangeCost(x, y, d);
    model.ApplyPixelChange(x, y, d, value);
    EXPECT_NEAR(predicted, model.TotalCost() - total, 1e-3 * std::fabs(total) + 1e-4) << trial;
  }
}

TEST_P(ErrorModelTest, SetUpOnSeveralThreadsGivesTheSameBits) {
  ErrorModel alone(Domain_, Pool_, Five(), nullptr, Eye(), kBlurShare, PlainShare());
  WorkerPool workers(3);
  ErrorModel shared(Domain_, Pool_, Five(), &workers, Eye(), kBlurShare, PlainShare());
  Random first(7), second(7);
  FillRandomly(alone, first);
  FillRandomly(shared, second);
  EXPECT_EQ(alone.TotalCost(), shared.TotalCost());
  LineScratch scratchAlone, scratchShared;
  for (uint32_t y = 0; y < alone.Height(); ++y) {
    const LineSlots slots = alone.Slots(y);
    alone.RemoveLine(y), shared.RemoveLine(y);
    alone.PrepareLine(y, scratchAlone), shared.PrepareLine(y, scratchShared);
    EXPECT_EQ(alone.EvaluateBest(y, scratchAlone, slots), shared.EvaluateBest(y, scratchShared, slots)) << y;
    EXPECT_EQ(scratchAlone.Values, scratchShared.Values) << y;
  }
}

TEST_P(ErrorModelTest, BestValuesAreTheBestOfAllAndBeatTheGreedyOnes) {
  // A domain five pixels wide (the covered part of a frame), so that all 4^5 value rows can be tried.
  LinearPicture frame(256, 12);
  for (size_t i = 0; i < frame.Rgb.size(); ++i) frame.Rgb[i] = float((i * 104729) % 1000) / 1000.0f;
  const FitDomain narrow = MakeFitDomain(frame, {100, 0, 10, 12});
  ErrorModel model(narrow, Pool_, Five(), nullptr, Eye(), kBlurShare, PlainShare());
  Random random(11);
  FillRandomly(model, random);
  LineScratch scratch;
  for (uint32_t y : {0u, 6u, 11u}) {
    const LineSlots slots = model.Slots(y);
    model.RemoveLine(y);
    model.PrepareLine(y, scratch);
    const float greedy = model.EvaluateGreedy(y, scratch, slots, 4);
    const float best = model.EvaluateBest(y, scratch, slots);
    const std::vector<uint8_t> bestValues = scratch.Values;
    float exhaustive = 3.4e38f;
    std::vector<uint8_t> values(5);
    for (uint32_t code = 0; code < 1024; ++code) {
      for (uint32_t x = 0; x < 5; ++x) values[x] = uint8_t((code >> (2 * x)) & 3);
      exhaustive = std::min(exhaustive, model.EvaluateFixed(y, scratch, slots, values.data()));
    }
    EXPECT_NEAR(best, exhaustive, 1e-4f * std::fabs(exhaustive) + 1e-6f) << y;
    EXPECT_LE(best, greedy + 1e-5f * std::fabs(greedy)) << y;
    EXPECT_NEAR(model.EvaluateFixed(y, scratch, slots, bestValues.data()), best, 1e-4f * std::fabs(best) + 1e-6f) << y;
    model.CommitLine(y, slots, bestValues.data());
  }
}

TEST_P(ErrorModelTest, PairMovesTakeTheBestValuesOfBothPixelsTogether) {
  ErrorModel model(Domain_, Pool_, Five(), nullptr, Eye(), kBlurShare, PlainShare());
  Random random(13);
  FillRandomly(model, random);
  // The lower pixel of the pair: straight below, below and to the right, below and to the left.
  enum class Pair { Column, Right, Left };
  const auto lowerX = [](Pair pair, uint32_t x) { return pair == Pair::Column ? x : pair == Pair::Right ? x + 1 : x - 1; };
  // The total after pixels (x, y) and (x2, y + 1) take values a and b, the model put back after.
  const auto totalWith = [&](uint32_t x, uint32_t x2, uint32_t y, uint8_t a, uint8_t b) {
    const uint8_t oldA = model.Values(y)[x], oldB = model.Values(y + 1)[x2];
    const auto move = [&](uint32_t px, uint32_t py, uint8_t value) {
      const LinearRgb before = model.Shown(px, py);
      const LinearRgb& after = Pool_.Linear[model.SlotForValue(px, py, value)];
      const float d[3] = {after.Red - before.Red, after.Green - before.Green, after.Blue - before.Blue};
      model.ApplyPixelChange(px, py, d, value);
    };
    move(x, y, a), move(x2, y + 1, b);
    const double total = model.TotalCost();
    move(x2, y + 1, oldB), move(x, y, oldA);
    return total;
  };
  for (Pair pair : {Pair::Column, Pair::Right, Pair::Left})
    for (const auto& [x, y] : {std::pair{1u, 0u}, {17u, 4u}, {62u, 10u}, {31u, 7u}}) {
      const uint32_t x2 = lowerX(pair, x);
      const double before = model.TotalCost();
      const float gain = pair == Pair::Column ? ImproveColumnPair(model, x, y)
                                              : ImproveDiagonalPair(model, x, y, pair == Pair::Left);
      const double after = model.TotalCost();
      EXPECT_GE(gain, 0.0f);
      EXPECT_NEAR(gain, before - after, 1e-3 * std::fabs(before) + 1e-4) << x << " " << y;
      for (uint8_t a = 0; a < 4; ++a)
        for (uint8_t b = 0; b < 4; ++b)
          EXPECT_GE(totalWith(x, x2, y, a, b), after - 1e-5 * std::fabs(after) - 1e-4)
              << int(pair) << " " << x << " " << y << ": " << int(a) << int(b);
    }
  // A diagonal that would leave the picture changes nothing.
  const double total = model.TotalCost();
  EXPECT_EQ(ImproveDiagonalPair(model, 0, 3, true), 0.0f);
  EXPECT_EQ(ImproveDiagonalPair(model, model.Width() - 1, 3, false), 0.0f);
  EXPECT_EQ(model.TotalCost(), total);
}

TEST(EyeChannelKernelsTest, FallFromTheCentrePassAFlatFieldWholeAndSeeLightSharperThanColour) {
  for (double samplesPerDegree : {12.8, 25.6, 85.3}) {
    const ChannelKernels eye = EyeChannelKernels(samplesPerDegree);
    double centre[3];
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(eye.Across[c][0], eye.Across[c][1]) << c;
      EXPECT_GE(eye.Down[c][0], eye.Down[c][1]) << c;
      EXPECT_GE(eye.Down[c][1], eye.Down[c][2]) << c;
      EXPECT_GT(eye.Down[c][2], -1e-3f) << c;
      // What the reach leaves out is taken as seen in a patch's mean: the kept part sums to 1.
      const double across = eye.Across[c][0] + 2.0 * eye.Across[c][1];
      const double down = eye.Down[c][0] + 2.0 * eye.Down[c][1] + 2.0 * eye.Down[c][2];
      EXPECT_NEAR(across * down, 1.0, 1e-5) << samplesPerDegree << " " << c;
      centre[c] = eye.Across[c][0] * eye.Down[c][0];
    }
    // Light's filter is the narrowest: it keeps the most at the pixel itself.
    EXPECT_GT(centre[0], centre[1]) << samplesPerDegree;
    EXPECT_GT(centre[0], centre[2]) << samplesPerDegree;
  }
}

INSTANTIATE_TEST_SUITE_P(FourAndFiveRegistersBlurOrEyeWithOrWithoutPlain, ErrorModelTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool()));

}  // namespace
}  // namespace vexlume
