#include "image/held_file.h"

#include "image/decode_bounds.h"
#include "io/files.h"

namespace vexlume {

HeldFile HoldWholeFile(ReadableFile& file) {
  const uint64_t size = file.Size();
  CheckHeldFileBytes(size);
  HeldFile held;
  held.Size_ = static_cast<size_t>(size);
  if (const auto* inMemory = dynamic_cast<const BytesFile*>(&file)) {
    held.Data_ = inMemory->Bytes().data();
    return held;
  }
  held.Own_.resize(held.Size_);
  ReadExactly(file, 0, held.Own_.data(), held.Own_.size());
  held.Data_ = held.Own_.data();
  return held;
}

std::string OneLine(const std::string& message) {
  std::string line = message;
  for (char& c : line)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
  return line;
}

}  // namespace vexlume
