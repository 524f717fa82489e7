#include "fit/resample.h"

#include <gtest/gtest.h>

#include "io/failure.h"

namespace vexlume {
namespace {

LinearPicture Flat(uint32_t width, uint32_t height, LinearRgb color) {
  LinearPicture picture(width, height);
  for (size_t i = 0; i < size_t{width} * height; ++i)
    picture.rgb[i * 3] = color.red, picture.rgb[i * 3 + 1] = color.green, picture.rgb[i * 3 + 2] = color.blue;
  return picture;
}

struct FrameCase {
  uint32_t sourceWidth, sourceHeight;
  FrameFit fit;
  Rect covered;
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
    const FramedPicture framed = ResampleIntoFrame(Flat(c.sourceWidth, c.sourceHeight, {0.5f, 0.5f, 0.5f}), 320, 240, c.fit);
    EXPECT_EQ(framed.covered.x, c.covered.x) << c.sourceWidth << "x" << c.sourceHeight;
    EXPECT_EQ(framed.covered.y, c.covered.y) << c.sourceWidth << "x" << c.sourceHeight;
    EXPECT_EQ(framed.covered.width, c.covered.width) << c.sourceWidth << "x" << c.sourceHeight;
    EXPECT_EQ(framed.covered.height, c.covered.height) << c.sourceWidth << "x" << c.sourceHeight;
    EXPECT_EQ(framed.covered.x % 2, 0u);
    EXPECT_EQ(framed.covered.width % 2, 0u);
  }
}

TEST(ResampleTest, FlatPictureStaysFlatAndBarsStayBlack) {
  const LinearRgb color{0.8f, 0.3f, 0.05f};
  for (FrameFit fit : {FrameFit::ScaleToFit, FrameFit::CropToFill}) {
    const FramedPicture framed = ResampleIntoFrame(Flat(1000, 333, color), 256, 200, fit);
    for (uint32_t y = 0; y < 200; ++y)
      for (uint32_t x = 0; x < 256; ++x) {
        const bool inside = x >= framed.covered.x && x < framed.covered.x + framed.covered.width &&
                            y >= framed.covered.y && y < framed.covered.y + framed.covered.height;
        const LinearRgb got = framed.frame.Color(x, y);
        EXPECT_NEAR(got.red, inside ? color.red : 0.0f, 1e-5f) << x << "," << y;
        EXPECT_NEAR(got.blue, inside ? color.blue : 0.0f, 1e-5f) << x << "," << y;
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
  for (uint32_t x = 2; x < 38; ++x) EXPECT_NEAR(framed.frame.Color(x, 20).green, 0.5f, 0.02f) << x;
}

TEST(ResampleTest, EmptyPictureFails) {
  EXPECT_THROW(ResampleIntoFrame(LinearPicture(), 320, 240, FrameFit::ScaleToFit), Failure);
}

}  // namespace
}  // namespace vexlume
