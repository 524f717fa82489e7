// The warnings of a run: what it could not give as the user meant, counted while the lines are
// converted and written to standard error, as lines that begin with "Warning: ", once all three
// files are written. They change no output byte and no exit status.
#pragma once

#include <cstdint>

#include "convert/run.h"

namespace vexlume {

// Counts the fetched pixels of line y (PixelRow as fetched) that match no register colour of their
// line; only with a colour map.
void CountUnmatchedPixels(Run& run, uint32_t y);

// Counts the pixels of a line about to be packed (PixelRow folded) whose values lose bits in the
// packing; only without a colour map.
void CountPixelsLosingBits(Run& run);

void ReportWarnings(const Run& run);

}  // namespace vexlume
