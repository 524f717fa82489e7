/*
 * Makes display files in memory for tests and reads back the PNG pictures to compare with them. A
 * test starts from blank or patterned files, may change single bytes through the returned
 * references, and stores them in the memory file system under a common stem.
 */
#include "support/display_fixtures.h"

#include <stdexcept>

#include "app/failure_report.h"
#include "display/display_format.h"

namespace vexlume::test {

DisplayFiles BlankFiles(unsigned lineBytes, uint32_t lines) {
  DisplayFiles files;
  files.LineBytes = lineBytes;
  files.Lines = lines;
  files.Bitmap.assign(size_t{lineBytes} * lines, 0);
  // The cell map has a fixed number of bands, however few lines the bitmap has.
  files.InverseCellMap.assign(size_t{lineBytes} * kCellMapFileBands, 0);
  return files;
}

uint8_t& ByteAt(DisplayFiles& files, uint32_t line, unsigned column) {
  return files.Bitmap[size_t{line} * files.LineBytes + column];
}

uint8_t& CellAt(DisplayFiles& files, uint32_t line, unsigned column) {
  // The lines of one cell share a byte, so a change made through one line shows in its neighbours
  // too.
  return files.InverseCellMap[size_t{line / kCellLines} * files.LineBytes + column];
}

void FillRegisters(DisplayFiles& files) {
  for (unsigned r = 0; r < kRegisterCount; ++r)
    for (uint32_t y = 0; y < kMaxLines; ++y) files.Registers[r * kMaxLines + y] = static_cast<uint8_t>(1 + r * 50 + y % 50);
}

DisplayFiles MixedFiles(unsigned lineBytes, uint32_t lines) {
  DisplayFiles files = BlankFiles(lineBytes, lines);
  uint32_t state = 12345;
  // The fixed seed gives the same bytes on each run. The upper bits are taken because the low bits
  // of such a generator repeat after a few steps.
  for (uint8_t& byte : files.Bitmap) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  files.Trailer = {2, 40, 78, 116};
  FillRegisters(files);
  for (size_t i = 0; i < files.InverseCellMap.size(); i += 3) files.InverseCellMap[i] = kMarkedCell;
  return files;
}

void StoreDisplayFiles(MemoryFileSystem& fs, const DisplayFiles& files, const std::string& stem) {
  Bytes bitmap = files.Bitmap;
  // The trailer has no file of its own; it follows the bitmap directly.
  bitmap.insert(bitmap.end(), files.Trailer.begin(), files.Trailer.end());
  fs.Files[stem + ".mic"] = bitmap;
  fs.Files[stem + ".col"] = Bytes(files.Registers.begin(), files.Registers.end());
  fs.Files[stem + ".inv"] = files.InverseCellMap;
}

std::string ViewReport(FailureKind kind, const std::string& message) {
  return FailureReport(KindName(kind), "vexlume-view", message, LineEnd::Lf);
}

DecodedPng DecodeViewPng(const Bytes& png) {
  const auto header = FindPngChunk(png, "IHDR");
  const auto palette = FindPngChunk(png, "PLTE");
  if (!header || !palette) throw std::runtime_error("the PNG has no IHDR or no PLTE chunk");
  // Counted from the chunk's length field: 4 bytes length, 4 type, 4 width and 4 height come
  // before the bit depth.
  const int bitDepth = png[*header + 16];
  const int colorType = png[*header + 17];
  const uint32_t paletteBytes = PngChunkLength(png, *palette);
  // 768 bytes are 256 entries of 3. Any other form throws, with the values found in the message.
  if (bitDepth != 8 || colorType != kPngIndexed || paletteBytes != 768)
    throw std::runtime_error("the PNG is not 8-bit indexed with 256 palette entries: bit depth " +
                             std::to_string(bitDepth) + ", colour type " + std::to_string(colorType) + ", PLTE of " +
                             std::to_string(paletteBytes) + " bytes");

  const IndexedImage image = LoadPngBytes(png);
  DecodedPng decoded;
  decoded.Width = image.Width();
  decoded.Height = image.Height();
  decoded.Rows = KeptPixels(image);
  for (const PaletteEntry& entry : image.Entries()) decoded.Palette.push_back(ColorOf(entry));
  return decoded;
}

std::vector<ColorValue> PaletteColors(const Palette& palette) { return {palette.begin(), palette.end()}; }

}  // namespace vexlume::test
