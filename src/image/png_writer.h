// The PNG encoder, on libpng: 8-bit indexed pictures whose PLTE is a whole 256-entry palette, so
// that every pixel keeps its colour number.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "color/palette.h"

namespace vexlume {

class WritableFile;

// Fills `row` with the `width` colour numbers of row y. Rows are asked for once each, from the top,
// so that a picture never has to be held whole.
using PngRowSource = std::function<void(uint32_t y, uint8_t* row)>;

// Writes the picture to `file` (which the caller closes). A failed write fails as the file layer
// reports it; a picture that libpng refuses (a width or height of 0, or over a million) fails with
// EPngError and libpng's message.
void WriteIndexedPng(WritableFile& file, uint32_t width, uint32_t height, const Palette& palette,
                     const PngRowSource& rows);

// The same picture as the bytes of a PNG file, made in memory; libpng's failures name `name`.
std::vector<uint8_t> EncodeIndexedPng(const std::string& name, uint32_t width, uint32_t height,
                                      const Palette& palette, const PngRowSource& rows);

}  // namespace vexlume
