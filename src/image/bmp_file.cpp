/*
 * Refuses reads that do not lie wholly inside the file, and stores single pixels in 8-bit or
 * packed 4-bit rows.
 */
#include "image/bmp_file.h"

#include "io/failure.h"
#include "io/files.h"

namespace vexlume {

BmpFileReader::BmpFileReader(ReadableFile& file) : File_(file), Size_(file.Size()) {}

void BmpFileReader::Read(uint64_t offset, void* buffer, size_t count) {
  if (!Holds(offset, count)) ThrowInvalidBitmap();
  if (count != 0 && File_.ReadAt(offset, buffer, count) != count) ThrowInvalidBitmap();
}

void BmpKeptPixels::Set(uint32_t x, uint32_t y, uint8_t value) {
  if (Bits == 8) {
    Row(y)[x] = value;
  } else if (x % 2 == 0) {
    // Keeps the right-hand pixel: 0x3A given the value 5 becomes 0x5A.
    Row(y)[x / 2] = static_cast<uint8_t>((Row(y)[x / 2] & 0x0F) | value << 4);
  } else {
    Row(y)[x / 2] = static_cast<uint8_t>((Row(y)[x / 2] & 0xF0) | (value & 0x0F));
  }
}

}  // namespace vexlume
