// The run-length coded pixel data of a BMP: RLE8 (compression 1) and RLE4 (compression 2).
//
// Such pictures are always stored bottom up: a stream of byte pairs (count, value) where a count n > 0
// repeats the value n times (RLE4: its two nibbles in turn, high first) and count 0 is an escape: 0
// ends the line, 1 ends the picture, 2 moves right and up by the next two bytes, and n >= 3 gives n
// literal pixels, padded to an even byte count. Pixels that the stream never sets are index 0.
#pragma once

#include <cstdint>

#include "image/bmp_file.h"

namespace vexlume {

enum class RleCoding { EightBit, FourBit };

// Decodes the stream that starts at `offset` of a picture of `width` × `height` pixels into the pixels
// of it that `kept` holds; those that the stream never sets are left as they are. A run that leaves its
// row or the picture, and a file that ends before the stream's end mark, fail with EInvalidGraphic.
void DecodeRle(BmpFileReader& reader, uint64_t offset, RleCoding coding, uint32_t width, uint32_t height,
               BmpKeptPixels& kept);

}  // namespace vexlume
