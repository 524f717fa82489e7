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
  uint64_t Size() const { return Size_; }
  bool Holds(uint64_t offset, uint64_t count) const { return offset <= Size_ && count <= Size_ - offset; }
  void Read(uint64_t offset, void* buffer, size_t count);

 private:
  ReadableFile& File_;
  uint64_t Size_;
};

// The pixels that the limits keep: the top left width × height, rows from the top, in the stored
// layout (4-bit: left pixel in bits 4-7).
struct BmpKeptPixels {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int Bits = 8;
  size_t Stride = 0;
  std::vector<uint8_t> Bytes;

  uint8_t* Row(uint32_t y) { return Bytes.data() + size_t{y} * Stride; }
  void Set(uint32_t x, uint32_t y, uint8_t value);
};

}  // namespace vexlume
