/*
 * Turns a layout into the picture the display shows, first as palette colours and then, from that
 * same result, in linear light. Each layout pixel becomes two equal display pixels side by side.
 */
#include "fit/render.h"

namespace vexlume {

std::vector<uint32_t> RenderColorValues(const DisplayLayout& layout, const FitTarget& target) {
  const uint32_t width = layout.PixelsPerLine * 2;
  std::vector<uint32_t> colors(size_t{width} * layout.Lines);
  for (uint32_t y = 0; y < layout.Lines; ++y)
    for (uint32_t x = 0; x < layout.PixelsPerLine; ++x) {
      const uint32_t color = target.Palette[ShownIndex(layout, x, y)];
      // The pixel is doubled across: at 160 pixels a line, x = 5 of row 1 fills entries 330 and
      // 331.
      colors[size_t{y} * width + 2 * x] = colors[size_t{y} * width + 2 * x + 1] = color;
    }
  return colors;
}

LinearPicture RenderLinear(const DisplayLayout& layout, const FitTarget& target) {
  const std::vector<uint32_t> colors = RenderColorValues(layout, target);
  LinearPicture picture(layout.PixelsPerLine * 2, layout.Lines);
  for (size_t i = 0; i < colors.size(); ++i) {
    const LinearRgb linear = ColorValueToLinear(colors[i]);
    picture.Rgb[i * 3] = linear.Red;
    picture.Rgb[i * 3 + 1] = linear.Green;
    picture.Rgb[i * 3 + 2] = linear.Blue;
  }
  return picture;
}

}  // namespace vexlume
