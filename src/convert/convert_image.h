// The conversion of one picture: load and check the pictures, fix the line width, write the bitmap
// file line by line, then the register-table and cell-map files.
//
// Bitmap file (.mic): H lines of LineBytes bytes each, top line first, no header and no padding, then
// four colour bytes. Register-table file (.col): 1280 bytes, five blocks of 256 (register 0 first),
// byte y of block r the stored target index of register r on line y (0 past the last line).
// Cell-map file (.inv): LineBytes × 30 bytes, the cells of lines 0 to 239 in bands of eight lines,
// one byte per output byte column, 128 where the cell holds a register-4 pixel.
#pragma once

#include "convert/run_state.h"
#include "io/staged_outputs.h"

namespace vexlume {

// The whole conversion as the options of `run` ask for it. Ends early with an OrderlyStop or a
// Failure; at every early end before the bitmap file is created, no output file has been touched.
void ConvertImage(Run& run);

// The stages of ConvertImage, in order. The outputs are staged: they replace files of their names
// only once all three are complete.
void LoadPictures(Run& run);
void WriteBitmapFile(Run& run, StagedOutputs& outputs);
void WriteCompanionFiles(Run& run, StagedOutputs& outputs);

// The output bytes per line for an input of `width` pixels and `pixelsPerByte` (4 or 8): 32, 40 or
// 48, or the byte width itself from 49 on. Widths whose byte width exceeds 255 give 0.
uint8_t LineBytesFor(uint32_t width, uint32_t pixelsPerByte);

}  // namespace vexlume
