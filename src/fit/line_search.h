// The search for one line's register colours (and its pixels' values) with the rest of the picture
// fixed, against the error model.
#pragma once

#include <cstdint>

#include "fit/error_model.h"
#include "fit/random.h"

namespace vexlume {

struct LineSearchSettings {
  uint32_t Candidates = 8;   // pool colours fully evaluated per register, the best of a quick screening
  uint32_t ExactCandidates = 2;  // of those, the best (by greedy values) evaluated with exact values
  uint32_t Passes = 2;       // rounds of trying every candidate in every register
  // Searches from a shaken start as well (one register swapped for a random colour among the
  // screened ones, then the same descent); the better of the two is kept. 0: none.
  uint32_t Restarts = 0;
  // A restart's result is taken even when it is worse by up to this much per pixel of the line (in
  // the model's units, about squared CIEDE2000): threshold accepting, to leave local minima.
  float Tolerance = 0.0f;
  // ErrorDiffusion: values chosen against the model along the line; the others by their rule.
  vexlume::Dithering Dithering = Dithering::ErrorDiffusion;
  // A pool position that register 0 keeps (the border colour, on lines that show border beside the
  // picture); -1: every register is searched.
  int FixedFirst = -1;
};

// Re-chooses line y's colours and values, keeping the line as it is unless the model finds a change
// better. A line not yet assigned is built register by register. Returns whether the line changed.
// `random` steers the restarts.
bool RefitLine(ErrorModel& model, uint32_t y, LineScratch& scratch, const LineSearchSettings& settings, Random& random);

}  // namespace vexlume
