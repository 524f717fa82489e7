// CIEDE2000 colour difference (CIE 142-2001, kL = kC = kH = 1), as Sharma, Wu and Dalal lay it out.
// It belongs to the measure and uses the C library's functions freely; the fit never calls it.
#pragma once

#include "fit/color_space.h"

namespace vexlume {

double Ciede2000(const LabColor& first, const LabColor& second);
double Ciede2000(double l1, double a1, double b1, double l2, double a2, double b2);

}  // namespace vexlume
