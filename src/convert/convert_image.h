// The conversion of one picture: load and check the pictures, fix the line width, convert the lines
// into the bitmap file, then write the register-table and cell-map files (display/display_format.h
// describes the three). The outputs are staged: they replace files of their names only once all
// three are complete.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/run.h"
#include "io/staged_outputs.h"

namespace vexlume {

// The whole conversion as the options of `run` ask for it. Ends early with an OrderlyStop, a
// UsageError or a Failure; at every early end, no output file has been touched.
void ConvertImage(Run& run);

// The stages of ConvertImage, in order.
// Loads the pictures, refuses what cannot be converted, fixes LineBytes, prints the two report lines
// and widens or cuts the input to the pixels of LineBytes output bytes.
void LoadPictures(Run& run);
// Converts line y into the `LineBytes` bytes at `packed`: fetch, colour registers, fold, pack.
void ConvertLine(Run& run, uint32_t y, uint8_t* packed);
// Converts every line and writes the bitmap file: the lines, then the four colour bytes.
void WriteBitmapFile(Run& run, StagedOutputs& outputs);
// Writes the register-table file and the cell-map file under the names that go with the bitmap's.
void WriteCompanionFiles(const Run& run, StagedOutputs& outputs);

}  // namespace vexlume
