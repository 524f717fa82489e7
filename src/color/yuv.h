// Colours in the luma/colour-difference space (Y, U, V) that the matching measures in.
//
// The arithmetic is 80-bit extended precision with every step rounded as written, because ties
// between palette entries depend on it. It comes in two forms that give the same bits: the hardware
// long double of x86 processors, and ExtendedFloat in software for every other processor. The
// choice is made when building; on x86 both are built so that they can be checked against each
// other, and defining VEXLUME_SOFT_EXTENDED makes the software form the one used there too.
#pragma once

#include <cfloat>

#include "color/extended_float.h"
#include "color/palette.h"

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define VEXLUME_HARDWARE_EXTENDED 1
#else
#define VEXLUME_HARDWARE_EXTENDED 0
#endif

namespace vexlume {

struct YuvColor {
  double Y;
  double U;
  double V;
};

// The forms of the extended arithmetic this build has, and the one the matching uses.
enum class ExtendedArithmetic {
  Software,
#if VEXLUME_HARDWARE_EXTENDED
  Hardware,
#endif
};

#if VEXLUME_HARDWARE_EXTENDED && !defined(VEXLUME_SOFT_EXTENDED)
inline constexpr ExtendedArithmetic kMatchingArithmetic = ExtendedArithmetic::Hardware;
#else
inline constexpr ExtendedArithmetic kMatchingArithmetic = ExtendedArithmetic::Software;
#endif

// Y = (r × 0.299 + g × 0.587) + b × 0.114, U = (b − Y) × 0.565, V = (r − Y) × 0.713, each stored
// as a double; ColorToYuv is the form kMatchingArithmetic names.
YuvColor ColorToYuv(ColorValue color);
YuvColor ColorToYuvSoftware(ColorValue color);
#if VEXLUME_HARDWARE_EXTENDED
YuvColor ColorToYuvHardware(ColorValue color);
#endif

}  // namespace vexlume
