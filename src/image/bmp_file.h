// What the two halves of the BMP decoder share: its reading of the file, where a bitmap that points
// past the end of its file does not hold together, and the pixels that it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlume {

class ReadableFile;

// Reads from the file, every read whole. A short read is an invalid bitmap (EInvalidGraphic) rather
// than an I/O error.
class BmpFileReader {
 public:
  explicit BmpFileReader(ReadableFile& file);
  uint64_t Size() const { return size_; }
  bool Holds(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
  void Read(uint64_t offset, void* buffer, size_t count);

 private:
  ReadableFile& file_;
  uint64_t size_;
};

// The pixels that the limits keep: the top left width × height, rows from the top, in the stored
// layout (4-bit: left pixel in bits 4-7).
struct BmpKeptPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  int bits = 8;
  size_t stride = 0;
  std::vector<uint8_t> bytes;

  uint8_t* Row(uint32_t y) { return bytes.data() + size_t{y} * stride; }
  void Set(uint32_t x, uint32_t y, uint8_t value);
};

}  // namespace vexlume
