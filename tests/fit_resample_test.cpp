#include "fit/resample.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "fit/frame_builder.h"
#include "fit/frame_placement.h"
#include "io/failure.h"

namespace vexlume {
namespace {

LinearPicture Flat(uint32_t width, uint32_t height, LinearRgb color) {
  LinearPicture picture(width, height);
  for (size_t i = 0; i < size_t{width} * height; ++i)
    picture.Rgb[i * 3] = color.Red, picture.Rgb[i * 3 + 1] = color.Green, picture.Rgb[i * 3 + 2] = color.Blue;
  return picture;
}

struct FrameCase {
  uint32_t SourceWidth, SourceHeight;
  FrameFit Fit;
  Rect Covered;
};

TEST(ResampleTest, CoveredRectangleKeepsProportions) {
  const FrameCase cases[] = {
      {640, 480, FrameFit::ScaleToFit, {0, 0, 320, 240}},     // same proportions
      {640, 320, FrameFit::ScaleToFit, {0, 40, 320, 160}},    // wide: bars above and below
      {300, 300, FrameFit::ScaleToFit, {40, 0, 240, 240}},    // square: bars left and right
      {101, 300, FrameFit::ScaleToFit, {120, 0, 80, 240}},    // narrow: width rounded to whole pixels
      {1920, 1080, FrameFit::CropToFill, {0, 0, 320, 240}},
      {50, 40, FrameFit::ScaleToFit, {10, 0, 300, 240}},      // enlarged
  };
  for (const FrameCase& c : cases) {
    const FramedPicture framed = ResampleIntoFrame(Flat(c.SourceWidth, c.SourceHeight, {0.5f, 0.5f, 0.5f}), 320, 240, c.Fit);
    EXPECT_EQ(framed.Covered.X, c.Covered.X) << c.SourceWidth << "x" << c.SourceHeight;
    EXPECT_EQ(framed.Covered.Y, c.Covered.Y) << c.SourceWidth << "x" << c.SourceHeight;
    EXPECT_EQ(framed.Covered.Width, c.Covered.Width) << c.SourceWidth << "x" << c.SourceHeight;
    EXPECT_EQ(framed.Covered.Height, c.Covered.Height) << c.SourceWidth << "x" << c.SourceHeight;
    EXPECT_EQ(framed.Covered.X % 2, 0u);
    EXPECT_EQ(framed.Covered.Width % 2, 0u);
  }
}

TEST(ResampleTest, FlatPictureStaysFlatAndBarsStayBlack) {
  const LinearRgb color{0.8f, 0.3f, 0.05f};
  for (FrameFit fit : {FrameFit::ScaleToFit, FrameFit::CropToFill}) {
    const FramedPicture framed = ResampleIntoFrame(Flat(1000, 333, color), 256, 200, fit);
    for (uint32_t y = 0; y < 200; ++y)
      for (uint32_t x = 0; x < 256; ++x) {
        const bool inside = x >= framed.Covered.X && x < framed.Covered.X + framed.Covered.Width &&
                            y >= framed.Covered.Y && y < framed.Covered.Y + framed.Covered.Height;
        const LinearRgb got = framed.Frame.Color(x, y);
        EXPECT_NEAR(got.Red, inside ? color.Red : 0.0f, 1e-5f) << x << "," << y;
        EXPECT_NEAR(got.Blue, inside ? color.Blue : 0.0f, 1e-5f) << x << "," << y;
      }
  }
}

TEST(ResampleTest, CropKeepsTheMiddleAndAveragesInLinearLight) {
  // A wide picture: black outer thirds, and a middle of fine black and white columns.
  LinearPicture source(900, 200);
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 300; x < 600; ++x)
      if (x % 2 == 0) std::fill_n(source.At(x, y), 3, 1.0f);
  const FramedPicture framed = ResampleIntoFrame(source, 40, 40, FrameFit::CropToFill);
  // The frame holds the middle 200 columns only, all of them fine columns: half the light, not the
  // dark grey that averaging sRGB values would give.
  for (uint32_t x = 2; x < 38; ++x) EXPECT_NEAR(framed.Frame.Color(x, 20).Green, 0.5f, 0.02f) << x;
}

struct GravityCase {
  uint32_t SourceWidth, SourceHeight;
  FrameFit Fit;
  vexlume::Gravity Gravity;
  Rect Covered;
  double SourceX, SourceY;  // the first picture position resampled
};

TEST(ResampleTest, GravityPlacesTheBarsOrTheCut) {
  // Into 320 x 240: a square leaves 80 columns, a 16:9 picture 1920 x 1080 cut to fill keeps 1440 of
  // its columns, a tall one cut keeps 1500 of its 2000 rows, a wide one leaves 80 lines.
  const GravityCase cases[] = {
      {300, 300, FrameFit::ScaleToFit, Gravity::Left, {0, 0, 240, 240}, 0, 0},
      {300, 300, FrameFit::ScaleToFit, Gravity::BottomRight, {80, 0, 240, 240}, 0, 0},
      {300, 300, FrameFit::ScaleToFit, Gravity::Top, {40, 0, 240, 240}, 0, 0},
      {640, 320, FrameFit::ScaleToFit, Gravity::Top, {0, 0, 320, 160}, 0, 0},
      {640, 320, FrameFit::ScaleToFit, Gravity::BottomLeft, {0, 80, 320, 160}, 0, 0},
      {1920, 1080, FrameFit::CropToFill, Gravity::Left, {0, 0, 320, 240}, 0, 0},
      {1920, 1080, FrameFit::CropToFill, Gravity::Right, {0, 0, 320, 240}, 480, 0},
      {1920, 1080, FrameFit::CropToFill, Gravity::Centre, {0, 0, 320, 240}, 240, 0},
      {1000, 2000, FrameFit::CropToFill, Gravity::Bottom, {0, 0, 320, 240}, 0, 1250},
      {1000, 2000, FrameFit::CropToFill, Gravity::TopRight, {0, 0, 320, 240}, 0, 0},
      {1000, 2000, FrameFit::Stretch, Gravity::Centre, {0, 0, 320, 240}, 0, 0},
  };
  for (const GravityCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.SourceWidth) + "x" + std::to_string(c.SourceHeight) + " gravity " +
                 std::to_string(int(c.Gravity)));
    const FramePlan plan = PlanFrame(c.SourceWidth, c.SourceHeight, 320, 240, c.Fit, c.Gravity);
    EXPECT_EQ(plan.Covered.X, c.Covered.X);
    EXPECT_EQ(plan.Covered.Y, c.Covered.Y);
    EXPECT_EQ(plan.Covered.Width, c.Covered.Width);
    EXPECT_EQ(plan.Covered.Height, c.Covered.Height);
    EXPECT_DOUBLE_EQ(plan.SourceX, c.SourceX);
    EXPECT_DOUBLE_EQ(plan.SourceY, c.SourceY);
  }
}

struct LinesCase {
  uint32_t Width, Height;
  FrameFit Fit;
  uint32_t MaxLines;
  uint32_t Factor, Lines;
};

TEST(FrameLinesTest, SmallPicturesAreEnlargedByWholeFactorsOnly) {
  // At 160 pixels a line the frame is 320 square pixels across.
  const LinesCase cases[] = {
      {1, 1, FrameFit::ScaleToFit, 240, 240, 240},     // a dot: 240 x 240
      {16, 16, FrameFit::ScaleToFit, 240, 15, 240},    // a sprite: 15 times, 240 x 240
      {16, 16, FrameFit::ScaleToFit, 100, 6, 96},      // fewer lines: 6 times
      {100, 20, FrameFit::ScaleToFit, 240, 3, 60},     // wide: the width decides
      {320, 240, FrameFit::ScaleToFit, 240, 1, 240},   // the frame's own size: as it is
      {321, 10, FrameFit::ScaleToFit, 240, 0, 10},     // wider than the frame: resampled
      {50, 241, FrameFit::ScaleToFit, 240, 0, 240},    // taller than the lines: resampled
      {16, 16, FrameFit::CropToFill, 240, 0, 240},     // asked to fill
      {16, 16, FrameFit::Stretch, 240, 0, 240},
      {160, 200, FrameFit::PixelForPixel, 240, 0, 200},
      {160, 300, FrameFit::PixelForPixel, 240, 0, 240},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " fit " + std::to_string(int(c.Fit)));
    const FrameRequest request{.PixelsPerLine = 160, .MaxLines = c.MaxLines, .Fit = c.Fit};
    EXPECT_EQ(WholeEnlargement(c.Width, c.Height, request), c.Factor);
    EXPECT_EQ(FrameLines(c.Width, c.Height, request), c.Lines);
  }
}

struct PlacementCase {
  uint32_t Width, Height, FactorX, FactorY;
  vexlume::Gravity Gravity;
  Rect Covered;
  uint32_t SourceX, SourceY;
};

TEST(PixelPlacementTest, WhatDoesNotFitIsCutAndTheRestPlacedByGravity) {
  // Into 320 x 100 frame pixels.
  const PlacementCase cases[] = {
      {200, 50, 2, 1, Gravity::Centre, {0, 25, 320, 50}, 20, 0},   // 160 of 200 kept, the middle
      {200, 50, 2, 1, Gravity::Left, {0, 25, 320, 50}, 0, 0},
      {200, 150, 2, 1, Gravity::BottomRight, {0, 0, 320, 100}, 40, 50},
      {100, 30, 2, 1, Gravity::TopLeft, {0, 0, 200, 30}, 0, 0},     // smaller: placed with border
      {100, 30, 2, 1, Gravity::Right, {120, 35, 200, 30}, 0, 0},
      {101, 30, 1, 1, Gravity::Centre, {108, 35, 102, 30}, 0, 0},   // odd: rounded out to a whole pixel
      {16, 16, 6, 6, Gravity::Centre, {112, 2, 96, 96}, 0, 0},      // a sprite six times
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " gravity " + std::to_string(int(c.Gravity)));
    const PixelPlacement placement = PlacePixels(c.Width, c.Height, 320, 100, c.FactorX, c.FactorY, c.Gravity);
    EXPECT_EQ(placement.Covered.X, c.Covered.X);
    EXPECT_EQ(placement.Covered.Y, c.Covered.Y);
    EXPECT_EQ(placement.Covered.Width, c.Covered.Width);
    EXPECT_EQ(placement.Covered.Height, c.Covered.Height);
    EXPECT_EQ(placement.SourceX, c.SourceX);
    EXPECT_EQ(placement.SourceY, c.SourceY);
  }
}

TEST(PixelPlacementTest, EachPictureRowBecomesItsBlockOfFrameRows) {
  // A 3 x 2 picture three times across and twice down, the last column repeated into the odd
  // frame pixel that rounds the width out to whole display pixels.
  LinearPicture source(3, 2);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) source.At(x, y)[0] = float(1 + x + 3 * y) / 8.0f;
  PixelPlacer placer(PlacePixels(3, 2, 12, 4, 3, 2, Gravity::TopLeft), 3, 2);
  for (uint32_t y = 0; y < 2; ++y) placer.AddRow(y, source.At(0, y));
  const FramedPicture framed = placer.Take();
  EXPECT_EQ(framed.Covered.Width, 10u);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 12; ++x) {
      const float want = x < 10 ? float(1 + std::min(x / 3, 2u) + 3 * (y / 2)) / 8.0f : 0.0f;
      EXPECT_EQ(framed.Frame.At(x, y)[0], want) << x << ", " << y;
    }
}

TEST(ResampleTest, EmptyPictureFails) {
  EXPECT_THROW(ResampleIntoFrame(LinearPicture(), 320, 240, FrameFit::ScaleToFit), Failure);
}

}  // namespace
}  // namespace vexlume
