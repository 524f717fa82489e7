#include "image/png_writer.h"

#include <vector>

#include "image/png_library.h"

namespace vexlume {

void WriteIndexedPng(WritableFile& file, uint32_t width, uint32_t height, const Palette& palette,
                     const PngRowSource& rows) {
  PngEncoder encoder(file);
  encoder.WriteHeader(width, height, palette);
  std::vector<uint8_t> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    rows(y, row.data());
    encoder.WriteRow(row.data());
  }
  encoder.WriteEnd();
}

}  // namespace vexlume
