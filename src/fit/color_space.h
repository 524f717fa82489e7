// Colour spaces of the fit: sRGB bytes, linear light, CIE XYZ (D65), CIELAB and OKLab.
//
// Everything here that the fitted layout depends on uses only IEEE basic operations (+ - * / sqrt
// and conversions), so that it gives the same bits on every processor: the sRGB decoding is a table
// of literal constants and the cube root is worked out by Newton steps. Only LinearToSrgbByte, which
// is for pictures shown to people, uses the C library.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "color/palette.h"

namespace vexlume {

struct LinearRgb {
  float Red = 0, Green = 0, Blue = 0;
};
struct LabColor {
  float Lightness = 0, A = 0, B = 0;
};
struct OklabColor {
  float Lightness = 0, A = 0, B = 0;
};
// CIE XYZ with the D65 white of the sRGB primaries: linear white is (0.9505, 1, 1.089).
struct XyzColor {
  double X = 0, Y = 0, Z = 0;
};

// The linear-light value of an sRGB byte (IEC 61966-2-1 decoding), from a table of constants.
float SrgbByteToLinear(uint8_t value);
const std::array<float, 256>& SrgbToLinearTable();
// The same of each 16-bit sample (0-65535), computed once, on first use.
const std::vector<float>& WideSrgbToLinearTable();

// The nearest sRGB byte for a linear value, clamped to 0..255 (uses std::pow: not for the fit).
uint8_t LinearToSrgbByte(float linear);

LinearRgb ColorValueToLinear(ColorValue color);

// The real cube root (negative for negative x) by Newton steps from a bit-level first guess.
double CubeRoot(double x);

// CIELAB of a linear sRGB colour, D65 white taken as the matrix's own white (so that linear white is
// exactly L = 100, a = b = 0). Colours out of gamut (as dithering produces) convert without clamping.
LabColor LinearToLab(LinearRgb color);
// The inverse, for tests and for turning a Lab colour back into light.
LinearRgb LabToLinear(LabColor color);

// The two halves of LinearToLab, for measures that work on XYZ in between, and the way back to
// linear light (unclamped).
XyzColor LinearToXyz(LinearRgb color);
LabColor XyzToLab(const XyzColor& color);
LinearRgb XyzToLinear(const XyzColor& color);

// OKLab of a linear sRGB colour, lightness 0..1.
OklabColor LinearToOklab(LinearRgb color);
LinearRgb OklabToLinear(OklabColor color);

}  // namespace vexlume
