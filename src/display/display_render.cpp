#include "display/display_render.h"

#include <algorithm>

namespace vexlume {
namespace {

uint8_t TwoBitColor(const DisplayFiles& files, bool colorMap, uint32_t line, unsigned column, unsigned value) {
  if (!colorMap) return files.Trailer[value];
  return files.Register(ShownRegisterOf(value, files.IsMarked(line, column)), line);
}

}  // namespace

DisplayPicture RenderDisplay(const DisplayFiles& files, PixelDepth depth) {
  DisplayPicture picture;
  picture.Width = files.LineBytes * kDisplayPixelsPerByte;
  picture.Height = files.Lines;
  picture.Colors.resize(size_t{picture.Width} * picture.Height);
  const bool colorMap = files.HasColorMap();
  uint8_t* out = picture.Colors.data();
  for (uint32_t y = 0; y < files.Lines; ++y) {
    const uint8_t* line = files.Bitmap.data() + size_t{y} * files.LineBytes;
    for (unsigned c = 0; c < files.LineBytes; ++c) {
      const uint8_t byte = line[c];
      if (depth == PixelDepth::OneBit) {
        for (int bit = 7; bit >= 0; --bit) *out++ = files.Trailer[(byte >> bit) & 1 ? 2 : 3];
        continue;
      }
      for (int shift = 6; shift >= 0; shift -= 2) {
        const uint8_t color = TwoBitColor(files, colorMap, y, c, (byte >> shift) & 3);
        *out++ = color;
        *out++ = color;
      }
    }
  }
  return picture;
}

void ScaledRow(const DisplayPicture& picture, unsigned scale, uint32_t y, uint8_t* row) {
  const uint8_t* source = picture.Colors.data() + size_t{y / scale} * picture.Width;
  for (uint32_t x = 0; x < picture.Width; ++x, row += scale) std::fill_n(row, scale, source[x]);
}

}  // namespace vexlume
