/*
 * Holds the colour conversions against independent references: the sRGB formula, std::cbrt, known
 * values for white, black and red, and round trips through Lab and OKLab.
 */
#include "fit/color_space.h"

#include <cmath>

#include <gtest/gtest.h>

namespace vexlume {
namespace {

TEST(ColorSpaceTest, SrgbTableFollowsTheStandardCurve) {
  for (int value = 0; value < 256; ++value) {
    const double c = value / 255.0;
    const double expected = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    // The relative part of the tolerance vanishes at black, so a small absolute part is added.
    EXPECT_NEAR(SrgbByteToLinear(uint8_t(value)), expected, 1e-7 + expected * 1e-6) << value;
    // Every one of the 256 bytes must survive the way to linear light and back exactly.
    EXPECT_EQ(LinearToSrgbByte(SrgbByteToLinear(uint8_t(value))), value);
  }
}

TEST(ColorSpaceTest, CubeRootMatchesTheLibrary) {
  // The bound is relative, to serve 1e-300 and 1e200 alike; negative inputs keep their sign, -8
  // giving -2.
  for (double x : {1e-300, 1e-12, 0.008856, 0.5, 1.0, 2.0, 27.0, 1234.5678, 1e200, -8.0, -0.001})
    EXPECT_NEAR(CubeRoot(x), std::cbrt(x), std::fabs(std::cbrt(x)) * 1e-15) << x;
  EXPECT_EQ(CubeRoot(0.0), 0.0);
}

TEST(ColorSpaceTest, WhiteAndBlackAreTheEndsOfLightness) {
  const LabColor white = LinearToLab({1, 1, 1});
  EXPECT_NEAR(white.Lightness, 100.0f, 1e-4f);
  EXPECT_NEAR(white.A, 0.0f, 1e-4f);
  EXPECT_NEAR(white.B, 0.0f, 1e-4f);
  EXPECT_EQ(LinearToLab({0, 0, 0}).Lightness, 0.0f);
  const OklabColor okWhite = LinearToOklab({1, 1, 1});
  EXPECT_NEAR(okWhite.Lightness, 1.0f, 1e-4f);
  EXPECT_NEAR(okWhite.A, 0.0f, 1e-4f);
  // Published OKLab of sRGB red.
  const OklabColor red = LinearToOklab({1, 0, 0});
  EXPECT_NEAR(red.Lightness, 0.627955f, 1e-4f);
  EXPECT_NEAR(red.A, 0.224863f, 1e-4f);
  EXPECT_NEAR(red.B, 0.125846f, 1e-4f);
}

TEST(ColorSpaceTest, LabAndOklabRoundTrips) {
  // Includes colours out of gamut, as a diffused error makes them.
  for (float r : {0.0f, 0.002f, 0.2f, 0.7f, 1.0f, -0.05f})
    for (float g : {0.0f, 0.01f, 0.5f, 1.0f, 1.1f})
      for (float b : {0.0f, 0.3f, 0.9f}) {
        // Values such as -0.05 and 1.1 must return as they were, so neither direction may clamp.
        const LinearRgb back = LabToLinear(LinearToLab({r, g, b}));
        EXPECT_NEAR(back.Red, r, 2e-5f);
        EXPECT_NEAR(back.Green, g, 2e-5f);
        EXPECT_NEAR(back.Blue, b, 2e-5f);
        const LinearRgb okBack = OklabToLinear(LinearToOklab({r, g, b}));
        EXPECT_NEAR(okBack.Red, r, 2e-5f);
        EXPECT_NEAR(okBack.Green, g, 2e-5f);
        EXPECT_NEAR(okBack.Blue, b, 2e-5f);
      }
}

}  // namespace
}  // namespace vexlume
