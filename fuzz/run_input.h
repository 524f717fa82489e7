// The layout of a whole-run input for fuzz_run: the first byte chooses the options; then come the
// input picture, the colour-map picture and the palette file, each after a two-byte length (low byte
// first). A length past the end takes what is left; a part after the end is empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexlume::fuzz {

// The bits of the options byte.
inline constexpr uint8_t kHalveWidth = 0x01;  // -r
inline constexpr uint8_t kOneBit = 0x02;      // -h
inline constexpr uint8_t kColorMap = 0x04;    // -c map
inline constexpr uint8_t kPalette = 0x08;     // -p target.pal
inline constexpr uint8_t kPngInput = 0x10;    // the input is in.png, else in.bmp
inline constexpr uint8_t kPngMap = 0x20;      // the colour map is map.png, else map.bmp
inline constexpr uint8_t kOutputName = 0x40;  // the output is named "out"

struct RunInput {
  std::map<std::string, std::vector<uint8_t>> Files;
  std::vector<std::string> Arguments;
};

namespace detail {
inline std::vector<uint8_t> TakePart(const uint8_t*& data, size_t& size) {
  size_t length = size;
  if (size >= 2) {
    length = std::min<size_t>(size - 2, data[0] | (data[1] << 8));
    data += 2;
    size -= 2;
  }
  std::vector<uint8_t> part(data, data + length);
  data += length;
  size -= length;
  return part;
}
}  // namespace detail

// The files and the command line of the run; `size` must be at least 1.
inline RunInput SplitRunInput(const uint8_t* data, size_t size) {
  const uint8_t choice = data[0];
  ++data;
  --size;
  const std::string input = (choice & kPngInput) ? "in.png" : "in.bmp";
  const std::string map = (choice & kPngMap) ? "map.png" : "map.bmp";
  RunInput run;
  run.Files[input] = detail::TakePart(data, size);
  run.Files[map] = detail::TakePart(data, size);
  run.Files["target.pal"] = detail::TakePart(data, size);

  run.Arguments = {input};
  if (choice & kHalveWidth) run.Arguments.push_back("-r");
  if (choice & kOneBit) run.Arguments.push_back("-h");
  if (choice & kColorMap) run.Arguments.insert(run.Arguments.end(), {"-c", map});
  if (choice & kPalette) run.Arguments.insert(run.Arguments.end(), {"-p", "target.pal"});
  if (choice & kOutputName) run.Arguments.push_back("out");
  return run;
}

}  // namespace vexlume::fuzz
