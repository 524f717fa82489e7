// The conversion on pictures alone: the input picture and its colour map, already loaded, become what
// the three display files hold (display/display_format.h describes them), with the two values of the
// report and the warnings. Nothing here opens, writes or prints anything; convert_image.h is the file
// shell around it, and the fitter calls it with pictures of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_state.h"
#include "display/display_files.h"
#include "image/image.h"

namespace vexlume {

struct ConvertedPicture {
  // The three files' content; its lineBytes and lines are the report's two values.
  DisplayFiles Files;
  // Lines that begin with "Warning: ", without line ends.
  std::vector<std::string> Warnings;
};

// The widest input that a line can take: wider ones would need more than kPixelRowSize pixels a line
// (up to three, or seven, pixels are cut from the right).
uint32_t MaxInputWidth(const ConversionModes& modes);

// Why `picture` cannot be converted for its size (too wide, too tall, or loaded without its pixels),
// or nothing.
std::optional<std::string> SizeRefusal(const IndexedImage& picture, const ConversionModes& modes);

// Converts `picture` (4 or 8 bits a pixel) with `colorMap` (4 or 8 bits; only read with
// ColorMapMode) into the display's files. A picture that SizeRefusal refuses fails with
// EPictureTooLarge; nothing else fails but memory.
ConvertedPicture ConvertPictures(IndexedImage picture, IndexedImage colorMap, const ConversionModes& modes,
                                 TargetColors& target);

// The report a conversion prints: "Width: N bytes" and "Height: N lines".
std::vector<std::string> ReportLines(unsigned lineBytes, uint32_t lines);

}  // namespace vexlume
