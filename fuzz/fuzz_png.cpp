// PNG loading on arbitrary bytes: a refusal is a Failure, never a crash or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/indexed_image.h"
#include "io/failure.h"
#include "support/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexlume::MemoryFileSystem files;
  files.Files["in.png"].assign(data, data + size);
  vexlume::DecodeLimits limits;
  limits.MaxWidth = 515;
  limits.MaxHeight = 256;
  if (size > 0 && (data[size - 1] & 1)) limits = {vexlume::DecodeLimits::kAll, vexlume::DecodeLimits::kAll, 5, 256};
  try {
    vexlume::IndexedImage image;
    image.LoadPng(files, "in.png", limits);
    if (image.HasPixels() && image.Format() != vexlume::PixelFormat::EightBit) std::abort();
    unsigned sum = 0;
    for (uint32_t y = 0; image.KeptWidth() > 0 && y < image.KeptHeight(); ++y)
      for (uint32_t x = 0; x < image.KeptWidth(); ++x) sum += image.PixelValue(x, y);
    if (sum == 0xFFFFFFFF) std::abort();
  } catch (const vexlume::Failure&) {
  }
  return 0;
}
