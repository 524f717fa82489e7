#include "fit/color_difference.h"

#include <cmath>
#include <numbers>

namespace vexlume {

namespace {
constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr double kRadians = std::numbers::pi / 180.0;
// 25^7, the constant of the chroma and rotation terms.
constexpr double kTwentyFiveToSeventh = 6103515625.0;

double Seventh(double x) {
  const double square = x * x;
  return square * square * square * x;
}

// Hue angle in degrees, 0..360; 0 for a neutral colour.
double HueDegrees(double b, double a) {
  if (a == 0.0 && b == 0.0) return 0.0;
  const double hue = std::atan2(b, a) * kDegrees;
  return hue < 0.0 ? hue + 360.0 : hue;
}
}  // namespace

double Ciede2000(double l1, double a1, double b1, double l2, double a2, double b2) {
  const double meanChroma = (std::hypot(a1, b1) + std::hypot(a2, b2)) / 2.0;
  const double meanChroma7 = Seventh(meanChroma);
  const double g = 0.5 * (1.0 - std::sqrt(meanChroma7 / (meanChroma7 + kTwentyFiveToSeventh)));
  const double a1Prime = (1.0 + g) * a1, a2Prime = (1.0 + g) * a2;
  const double c1 = std::hypot(a1Prime, b1), c2 = std::hypot(a2Prime, b2);
  const double h1 = HueDegrees(b1, a1Prime), h2 = HueDegrees(b2, a2Prime);

  const double deltaL = l2 - l1;
  const double deltaC = c2 - c1;
  double deltaHueAngle = 0.0;
  if (c1 * c2 != 0.0) {
    deltaHueAngle = h2 - h1;
    if (deltaHueAngle > 180.0) deltaHueAngle -= 360.0;
    else if (deltaHueAngle < -180.0) deltaHueAngle += 360.0;
  }
  const double deltaH = 2.0 * std::sqrt(c1 * c2) * std::sin(deltaHueAngle * kRadians / 2.0);

  const double meanL = (l1 + l2) / 2.0;
  const double meanC = (c1 + c2) / 2.0;
  double meanH = h1 + h2;
  if (c1 * c2 != 0.0) {
    if (std::fabs(h1 - h2) <= 180.0) meanH = (h1 + h2) / 2.0;
    else if (h1 + h2 < 360.0) meanH = (h1 + h2 + 360.0) / 2.0;
    else meanH = (h1 + h2 - 360.0) / 2.0;
  }
  const double t = 1.0 - 0.17 * std::cos((meanH - 30.0) * kRadians) + 0.24 * std::cos(2.0 * meanH * kRadians) +
                   0.32 * std::cos((3.0 * meanH + 6.0) * kRadians) - 0.20 * std::cos((4.0 * meanH - 63.0) * kRadians);
  const double hueOffset = (meanH - 275.0) / 25.0;
  const double deltaTheta = 30.0 * std::exp(-hueOffset * hueOffset);
  const double meanC7 = Seventh(meanC);
  const double rc = 2.0 * std::sqrt(meanC7 / (meanC7 + kTwentyFiveToSeventh));
  const double lOffset = (meanL - 50.0) * (meanL - 50.0);
  const double sl = 1.0 + 0.015 * lOffset / std::sqrt(20.0 + lOffset);
  const double sc = 1.0 + 0.045 * meanC;
  const double sh = 1.0 + 0.015 * meanC * t;
  const double rt = -std::sin(2.0 * deltaTheta * kRadians) * rc;

  const double termL = deltaL / sl, termC = deltaC / sc, termH = deltaH / sh;
  return std::sqrt(termL * termL + termC * termC + termH * termH + rt * termC * termH);
}

double Ciede2000(const LabColor& first, const LabColor& second) {
  return Ciede2000(first.Lightness, first.A, first.B, second.Lightness, second.A, second.B);
}

}  // namespace vexlume
