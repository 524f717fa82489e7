// The BMP reader on arbitrary bytes: it must refuse cleanly or give a picture that holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/indexed_image.h"
#include "io/failure.h"
#include "support/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexlume::MemoryFileSystem files;
  files.Files["in.bmp"].assign(data, data + size);
  // Spare limits as a colour map would have them, and a small input limit, by the last byte.
  vexlume::DecodeLimits limits;
  if (size > 0 && (data[size - 1] & 1)) {
    limits.KeepColumns = 5;
    limits.KeepRows = 256;
  } else if (size > 0 && (data[size - 1] & 2)) {
    limits.MaxWidth = 515;
    limits.MaxHeight = 256;
  }
  try {
    vexlume::IndexedImage image;
    image.LoadBmp(files, "in.bmp", limits);
    if (image.HasPixels() && image.Format() != vexlume::PixelFormat::Neither) {
      // Every kept pixel can be read.
      unsigned sum = 0;
      for (uint32_t y = 0; image.KeptWidth() > 0 && y < image.KeptHeight(); ++y)
        for (uint32_t x = 0; x < image.KeptWidth(); ++x) sum += image.PixelValue(x, y);
      if (image.KeptWidth() > 0 && image.KeptHeight() > 0 && sum == 0xFFFFFFFF) std::abort();
    }
  } catch (const vexlume::Failure&) {
  }
  return 0;
}
