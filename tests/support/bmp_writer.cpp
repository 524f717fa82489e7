#include "support/bmp_writer.h"

namespace vexlume::testing_support {
namespace {
void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(value & 0xFF);
  out.push_back((value >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
}  // namespace

PaletteEntry Entry(unsigned rrggbb) {
  return PaletteEntry{static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8),
                      static_cast<uint8_t>(rrggbb), 0};
}

std::vector<PaletteEntry> DistinctPalette(unsigned count) {
  std::vector<PaletteEntry> palette;
  for (unsigned i = 0; i < count; ++i)
    palette.push_back(PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i * 7), 0});
  return palette;
}

std::vector<uint8_t> EncodeBmp(uint32_t width, uint32_t height, int bits, const std::vector<PaletteEntry>& palette,
                               const std::vector<uint8_t>& values) {
  const uint32_t stride = ((width * bits + 31) / 32) * 4;
  const uint32_t paletteBytes = bits <= 8 ? static_cast<uint32_t>(palette.size()) * 4 : 0;
  const uint32_t offset = 14 + 40 + paletteBytes;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + stride * height);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, bits);
  Put32(out, 0);
  Put32(out, stride * height);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, bits <= 8 ? static_cast<uint32_t>(palette.size()) : 0);
  Put32(out, 0);
  if (bits <= 8)
    for (const PaletteEntry& e : palette) {
      out.push_back(e.blue);
      out.push_back(e.green);
      out.push_back(e.red);
      out.push_back(0);
    }
  for (uint32_t row = height; row-- > 0;) {
    std::vector<uint8_t> line(stride, 0);
    for (uint32_t x = 0; x < width && bits <= 8; ++x) {
      const uint8_t v = values.empty() ? 0 : values[size_t{row} * width + x];
      const uint32_t bit = x * bits;
      line[bit / 8] |= static_cast<uint8_t>((v & ((1u << bits) - 1)) << (8 - bits - bit % 8));
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

}  // namespace vexlume::testing_support
