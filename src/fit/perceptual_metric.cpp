#include "fit/perceptual_metric.h"

#include <cmath>

namespace vexlume {

namespace {

constexpr double kRgbToXyz[3][3] = {
    {0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
constexpr double kWhite[3] = {0.4124 + 0.3576 + 0.1805, 0.2126 + 0.7152 + 0.0722, 0.0193 + 0.1192 + 0.9505};
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;
// A floor under the light, so that the derivative of the cube root stays finite in black.
constexpr double kDarkest = 1e-5;
constexpr double kTwentyFiveToSeventh = 6103515625.0;
// cos and sin of 30, 6 and 63 degrees, for the hue factor T of CIEDE2000.
constexpr double kCos30 = 0.86602540378443865, kSin30 = 0.5;
constexpr double kCos6 = 0.99452189536827329, kSin6 = 0.10452846326765347;
constexpr double kCos63 = 0.45399049973954675, kSin63 = 0.89100652418836787;

struct LabWithSlopes {
  double F[3];      // f(X/Xn), f(Y/Yn), f(Z/Zn)
  double Slope[3];  // their derivatives in X, Y, Z
};

LabWithSlopes Slopes(const LinearRgb& color) {
  const double rgb[3] = {color.Red, color.Green, color.Blue};
  LabWithSlopes result{};
  for (int i = 0; i < 3; ++i) {
    double t = (kRgbToXyz[i][0] * rgb[0] + kRgbToXyz[i][1] * rgb[1] + kRgbToXyz[i][2] * rgb[2]) / kWhite[i];
    if (t < kDarkest) t = kDarkest;
    if (t > kLabEpsilon) {
      const double root = CubeRoot(t);
      result.F[i] = root;
      result.Slope[i] = 1.0 / (3.0 * root * root) / kWhite[i];
    } else {
      result.F[i] = (kLabKappa * t + 16.0) / 116.0;
      result.Slope[i] = kLabKappa / 116.0 / kWhite[i];
    }
  }
  return result;
}

}  // namespace

SymmetricMatrix PerceptualMetric(LinearRgb color) {
  const LabWithSlopes lab = Slopes(color);
  const double lightness = 116.0 * lab.F[1] - 16.0;
  const double a = 500.0 * (lab.F[0] - lab.F[1]), b = 200.0 * (lab.F[1] - lab.F[2]);
  // d(L, a, b) / d(X, Y, Z), then times d(X, Y, Z) / d(R, G, B).
  const double dLab[3][3] = {{0.0, 116.0 * lab.Slope[1], 0.0},
                             {500.0 * lab.Slope[0], -500.0 * lab.Slope[1], 0.0},
                             {0.0, 200.0 * lab.Slope[1], -200.0 * lab.Slope[2]}};
  double jacobian[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      jacobian[i][j] = dLab[i][0] * kRgbToXyz[0][j] + dLab[i][1] * kRgbToXyz[1][j] + dLab[i][2] * kRgbToXyz[2][j];

  const double chroma = std::sqrt(a * a + b * b);
  const double chroma7 = chroma * chroma * chroma * chroma * chroma * chroma * chroma;
  const double g = 0.5 * (1.0 - std::sqrt(chroma7 / (chroma7 + kTwentyFiveToSeventh)));
  const double aPrime = (1.0 + g) * a;
  const double chromaPrime = std::sqrt(aPrime * aPrime + b * b);
  const double offset = (lightness - 50.0) * (lightness - 50.0);
  const double sl = 1.0 + 0.015 * offset / std::sqrt(20.0 + offset);
  const double sc = 1.0 + 0.045 * chromaPrime;
  double sh = 1.0, cosHue = 1.0, sinHue = 0.0;
  if (chromaPrime > 1e-9) {
    cosHue = aPrime / chromaPrime, sinHue = b / chromaPrime;
    const double cos2 = 2.0 * cosHue * cosHue - 1.0, sin2 = 2.0 * sinHue * cosHue;
    const double cos3 = 4.0 * cosHue * cosHue * cosHue - 3.0 * cosHue;
    const double sin3 = 3.0 * sinHue - 4.0 * sinHue * sinHue * sinHue;
    const double cos4 = 2.0 * cos2 * cos2 - 1.0, sin4 = 2.0 * sin2 * cos2;
    const double t = 1.0 - 0.17 * (cosHue * kCos30 + sinHue * kSin30) + 0.24 * cos2 +
                     0.32 * (cos3 * kCos6 - sin3 * kSin6) - 0.20 * (cos4 * kCos63 + sin4 * kSin63);
    sh = 1.0 + 0.015 * chromaPrime * t;
  }
  // Weights in (L, a', b): 1/SL^2 on lightness; in the a'b' plane 1/SC^2 along the hue direction
  // (chroma changes) and 1/SH^2 across it (hue changes).
  const double radial = 1.0 / (sc * sc), tangential = 1.0 / (sh * sh);
  const double q[3][3] = {
      {1.0 / (sl * sl), 0.0, 0.0},
      {0.0, radial * cosHue * cosHue + tangential * sinHue * sinHue, (radial - tangential) * cosHue * sinHue},
      {0.0, (radial - tangential) * cosHue * sinHue, radial * sinHue * sinHue + tangential * cosHue * cosHue}};
  // P = diag(1, 1 + G, 1) maps (L, a, b) to (L, a', b); A = J^T P Q P J.
  const double p[3] = {1.0, 1.0 + g, 1.0};
  double pj[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) pj[i][j] = p[i] * jacobian[i][j];
  double qpj[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) qpj[i][j] = q[i][0] * pj[0][j] + q[i][1] * pj[1][j] + q[i][2] * pj[2][j];
  auto entry = [&](int i, int j) {
    return static_cast<float>(pj[0][i] * qpj[0][j] + pj[1][i] * qpj[1][j] + pj[2][i] * qpj[2][j]);
  };
  return {entry(0, 0), entry(0, 1), entry(0, 2), entry(1, 1), entry(1, 2), entry(2, 2)};
}

}  // namespace vexlume
