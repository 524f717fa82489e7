// The colours a fit may choose from: the target palette's entries that the display can show as
// themselves.
#pragma once

#include "color/palette.h"
#include "fit/display_layout.h"

namespace vexlume {

// The target `palette` with the pool of its entries that a register can hold: an entry of even number
// e whose colour the converter stores as e again (the nearest entry to it, bit 0 cleared). With the
// built-in palette these are the 128 even entries; a palette file that holds a colour twice keeps only
// the first of them.
FitTarget DisplayableTarget(const Palette& palette);

}  // namespace vexlume
