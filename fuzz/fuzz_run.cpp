// A whole run from arbitrary bytes, in memory. The first byte chooses the options; then come the
// input picture, the colour-map picture and the palette file, each after a two-byte length.
// A run that fails or stops before converting must leave no output file behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/memory_files.h"
#include "vexlume/program.h"

namespace {
std::vector<uint8_t> TakePart(const uint8_t*& data, size_t& size) {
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  ++data;
  --size;
  const std::string input = (choice & 0x10) ? "in.png" : "in.bmp";
  const std::string map = (choice & 0x20) ? "map.png" : "map.bmp";
  vexlume::MemoryFileSystem files;
  files.files[input] = TakePart(data, size);
  files.files[map] = TakePart(data, size);
  files.files["target.pal"] = TakePart(data, size);
  const size_t inputs = files.files.size();

  std::vector<std::string> arguments = {input};
  if (choice & 0x01) arguments.push_back("-r");
  if (choice & 0x02) arguments.push_back("-h");
  if (choice & 0x04) arguments.insert(arguments.end(), {"-c", map});
  if (choice & 0x08) arguments.insert(arguments.end(), {"-p", "target.pal"});
  if (choice & 0x40) arguments.push_back("out");

  vexlume::MemoryConsole console;
  std::string errors;
  const int status = vexlume::RunProgram(arguments, "vexlume", files, console,
                                         [&](std::string_view report) { errors += report; });
  if (status == 0) {
    if (files.files.size() != inputs + 3) std::abort();
  } else if (files.files.size() != inputs || (status == 1 && !errors.empty() && errors.rfind("Exception ", 0) != 0)) {
    std::abort();
  }
  return 0;
}
