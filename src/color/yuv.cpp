#include "color/yuv.h"

#include <cfloat>

namespace vexlume {

#if VEXLUME_HARDWARE_EXTENDED
static_assert(LDBL_MANT_DIG == 64, "the hardware form needs long double to have a 64-bit significand");

namespace {
// The weights as the extended values nearest to the decimals, not as the nearest doubles.
constexpr long double kRedWeight = 0.299L;
constexpr long double kGreenWeight = 0.587L;
constexpr long double kBlueWeight = 0.114L;
constexpr long double kBlueDifferenceScale = 0.565L;
constexpr long double kRedDifferenceScale = 0.713L;
}  // namespace

YuvColor ColorToYuvHardware(ColorValue color) {
  const long double red = color & 0xFF;
  const long double green = (color >> 8) & 0xFF;
  const long double blue = (color >> 16) & 0xFF;
  const double y = static_cast<double>((red * kRedWeight + green * kGreenWeight) + blue * kBlueWeight);
  const double u = static_cast<double>((blue - static_cast<long double>(y)) * kBlueDifferenceScale);
  const double v = static_cast<double>((red - static_cast<long double>(y)) * kRedDifferenceScale);
  return {y, u, v};
}
#endif

// The same steps as the hardware form, one call per rounded operation.
YuvColor ColorToYuvSoftware(ColorValue color) {
  using extended::Add, extended::FromDouble, extended::FromInteger, extended::Multiply, extended::Subtract,
      extended::ToDouble;
  const ExtendedFloat red = FromInteger(color & 0xFF);
  const ExtendedFloat green = FromInteger((color >> 8) & 0xFF);
  const ExtendedFloat blue = FromInteger((color >> 16) & 0xFF);
  const double y = ToDouble(Add(Add(Multiply(red, extended::kRedWeight), Multiply(green, extended::kGreenWeight)),
                                Multiply(blue, extended::kBlueWeight)));
  const double u = ToDouble(Multiply(Subtract(blue, FromDouble(y)), extended::kBlueDifferenceScale));
  const double v = ToDouble(Multiply(Subtract(red, FromDouble(y)), extended::kRedDifferenceScale));
  return {y, u, v};
}

YuvColor ColorToYuv(ColorValue color) {
#if VEXLUME_HARDWARE_EXTENDED
  if constexpr (kMatchingArithmetic == ExtendedArithmetic::Hardware) return ColorToYuvHardware(color);
#endif
  return ColorToYuvSoftware(color);
}

}  // namespace vexlume
