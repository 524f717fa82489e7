// What the display shows for a layout, at display-pixel resolution (2N x L).
#pragma once

#include <vector>

#include "fit/display_layout.h"
#include "fit/picture.h"

namespace vexlume {

// The shown colours as ColorValue, 2N x L, rows from the top.
std::vector<uint32_t> RenderColorValues(const DisplayLayout& layout, const FitTarget& target);
// The same in linear light.
LinearPicture RenderLinear(const DisplayLayout& layout, const FitTarget& target);

}  // namespace vexlume
