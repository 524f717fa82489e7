// Eight pixel values at a time in a 64-bit word, without branches, whatever the byte order.
#pragma once

#include <cstdint>
#include <cstring>

namespace vexlume {

inline constexpr uint64_t kByteOnes = 0x0101010101010101u;
inline constexpr uint64_t kByteTops = kByteOnes << 7;

inline uint64_t LoadLanes(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline void StoreLanes(uint8_t* bytes, uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// The top bit of each byte of `word` that is not zero: (t & 7F..) + 7F.. sets it for any of the low
// seven bits without a carry into the next byte, and t itself for the top one.
inline uint64_t NonzeroLaneTops(uint64_t word) {
  constexpr uint64_t kLow7 = ~kByteTops;
  return (((word & kLow7) + kLow7) | word) & kByteTops;
}

}  // namespace vexlume
