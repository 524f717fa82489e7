#include "display/display_format.h"

#include "io/file_names.h"

namespace vexlume {

uint8_t LineBytesFor(uint32_t width, uint32_t pixelsPerByte) {
  const uint32_t w = width / pixelsPerByte;
  if (w <= 32) return 32;
  if (w <= 40) return 40;
  if (w <= 48) return 48;
  return w <= kMaxLineBytes ? static_cast<uint8_t>(w) : 0;
}

DisplayFileNames CompanionNames(const std::string& bitmapName) {
  const std::string registers = ChangeExtension(bitmapName, ".col");
  return {bitmapName, registers, ChangeExtension(registers, ".inv")};
}

}  // namespace vexlume
