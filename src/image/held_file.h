// What the readers of compressed pictures share: a file held whole for a library that decodes from
// memory, and a library's message made one line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlume {

class ReadableFile;

// The whole of a file's bytes: those a file already read into memory holds, or a copy.
class HeldFile {
 public:
  const uint8_t* data() const { return Data_; }
  size_t size() const { return Size_; }

 private:
  friend HeldFile HoldWholeFile(ReadableFile& file);
  std::vector<uint8_t> Own_;
  const uint8_t* Data_ = nullptr;
  size_t Size_ = 0;
};

// The whole of `file`, without a second copy of a file read whole; one of more than kMaxHeldFileBytes
// (decode_bounds.h) fails with EPictureTooLarge before anything is read. The file outlives what is held.
HeldFile HoldWholeFile(ReadableFile& file);

// A library's message as one line of a report: its line breaks made spaces, trailing spaces and full
// stops dropped.
std::string OneLine(const std::string& message);

}  // namespace vexlume
