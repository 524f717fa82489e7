#include "image/png_writer.h"

#include "io/failure.h"
#include "io/files.h"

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

std::vector<uint8_t> EncodeIndexedPng(const std::string& name, uint32_t width, uint32_t height,
                                      const Palette& palette, const PngRowSource& rows) {
  BytesWriter file(name);
  try {
    WriteIndexedPng(file, width, height, palette, rows);
  } catch (const Failure& failure) {
    throw failure.NamingFile(name);
  }
  return std::move(file.Bytes());
}

}  // namespace vexlume
