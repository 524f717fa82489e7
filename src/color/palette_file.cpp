#include "color/palette_file.h"

#include <cstdint>

#include "io/failure.h"
#include "io/files.h"

namespace vexlume {

void LoadPaletteFile(FileSystem& files, const std::string& name, Palette& target) {
  auto file = files.OpenForReading(name, OpenFailure::InOutError);
  // One read for the whole palette. A short file still replaces the records it holds whole before
  // it fails at the first one it does not.
  uint8_t records[3 * 256];
  const size_t delivered = file->ReadAt(0, records, sizeof records);
  for (size_t i = 0; i < delivered / 3; ++i)
    target[i] = records[3 * i] | (records[3 * i + 1] << 8) | (records[3 * i + 2] << 16);
  if (delivered != sizeof records) throw ReadBeyondEnd(*file, sizeof records, delivered);
  file->Close();
}

}  // namespace vexlume
