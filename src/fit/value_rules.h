// Pixel values by a fixed rule instead of by the error model, for the modes that must not diffuse
// error: ordered dithering (the same picture region gives the same pattern from one picture to the
// next, whatever happens elsewhere) and no dithering at all.
#pragma once

#include <cstdint>

#include "fit/display_layout.h"
#include "fit/error_model.h"

namespace vexlume {

// Values for line y showing `slots` (values limited to 0..options-1; value 3 shows the slot in
// scratch.optionSlot), written to scratch.values.
//   None: each pixel the value whose colour is nearest to its target (the measure's local form).
//   Ordered: each pixel looks for the two colours of its line whose mix comes nearest to its target
//     (with a penalty for mixing far-apart colours, which the eye sees as noise) and takes the first
//     where the 4x4 Bayer threshold at its display position lies below the mix's share of it.
void ChooseValuesByRule(const ErrorModel& model, uint32_t y, LineScratch& scratch, const LineSlots& slots,
                        uint32_t options, Dithering rule, uint32_t domainLeft, uint32_t domainTop);

}  // namespace vexlume
