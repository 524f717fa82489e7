// The palette file (-p): 256 records of red, green and blue bytes, nothing else.
#pragma once

#include <string>

#include "color/palette.h"

namespace vexlume {

class FileSystem;

// Reads 256 records of red, green, blue from the file `name` into `target`, in one read. A file
// shorter than 768 bytes fails with "Read beyond end of file"; the records it holds whole are
// replaced by then.
void LoadPaletteFile(FileSystem& files, const std::string& name, Palette& target);

}  // namespace vexlume
