// The PNG decoder behind IndexedImage::LoadPng and ReadPng (indexed_image.h), as far as its tests
// see more of it.
#pragma once

#include "image/indexed_image.h"

namespace vexlume {

class PngMemory;
class ReadableFile;

// The pixel size of a PNG by its header's colour type and bit depth; 0 for an unknown colour type.
int PngBitsPerPixel(int colorType, int bitDepth);

// ReadPng, with libpng's and zlib's memory taken from `memory` (tests hand in one that runs out).
IndexedImage ReadPng(ReadableFile& file, const DecodeLimits& limits, PngMemory& memory);

}  // namespace vexlume
