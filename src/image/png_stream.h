// What libpng reads of one PNG file: the bytes in order through a read-ahead buffer, and, for a
// picture read to its end, the zlib stream of its image data inflated once more ahead of libpng, only
// to count what it inflates to.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlume {

class PngMemory;
class ReadableFile;

// A file read from its start, in order. libpng asks for a few bytes at a time (chunk headers, CRCs,
// skipped chunks in small pieces); without the buffer a file of many small chunks would cost a system
// call for every few bytes.
class PngByteSource {
 public:
  explicit PngByteSource(ReadableFile& file);
  // Copies the next `count` bytes; false when the file ends before them (what there was is copied).
  bool Read(uint8_t* data, size_t count);

 private:
  ReadableFile& File_;
  uint64_t FileOffset_ = 0;  // of the first byte after the buffered ones
  std::vector<uint8_t> Buffer_;
  size_t Start_ = 0;
  size_t End_ = 0;
};

// Inflates a zlib stream as it is handed over and counts the bytes it gives. Whoever inflates the same
// bytes after they have passed here inflates no more than this has counted: libpng, which sees the
// image data only once it has been handed to the meter.
class InflateMeter {
 public:
  // zlib's memory comes from `memory`; a failed allocation throws EOutOfMemory.
  explicit InflateMeter(PngMemory& memory);
  ~InflateMeter();
  InflateMeter(const InflateMeter&) = delete;
  InflateMeter& operator=(const InflateMeter&) = delete;

  // Inflates the next `count` bytes of the stream, and stops as soon as it has given more than `limit`
  // bytes in all (Inflated() then says so). Past the end of the stream, or past damage in it, nothing
  // more is inflated: any decoder of the same bytes with zlib stops at the same place.
  void Take(const uint8_t* data, size_t count, uint64_t limit);
  uint64_t Inflated() const { return Inflated_; }

 private:
  z_stream Stream_{};
  std::vector<uint8_t> Sink_;
  uint64_t Inflated_ = 0;
  bool Inflating_ = true;
};

}  // namespace vexlume
