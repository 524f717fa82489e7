#include "fit/render.h"

namespace vexlume {

std::vector<uint32_t> RenderColorValues(const DisplayLayout& layout, const FitTarget& target) {
  const uint32_t width = layout.pixelsPerLine * 2;
  std::vector<uint32_t> colors(size_t{width} * layout.lines);
  for (uint32_t y = 0; y < layout.lines; ++y)
    for (uint32_t x = 0; x < layout.pixelsPerLine; ++x) {
      const uint32_t color = target.palette[ShownIndex(layout, x, y)];
      colors[size_t{y} * width + 2 * x] = colors[size_t{y} * width + 2 * x + 1] = color;
    }
  return colors;
}

LinearPicture RenderLinear(const DisplayLayout& layout, const FitTarget& target) {
  const std::vector<uint32_t> colors = RenderColorValues(layout, target);
  LinearPicture picture(layout.pixelsPerLine * 2, layout.lines);
  for (size_t i = 0; i < colors.size(); ++i) {
    const LinearRgb linear = ColorValueToLinear(colors[i]);
    picture.rgb[i * 3] = linear.red;
    picture.rgb[i * 3 + 1] = linear.green;
    picture.rgb[i * 3 + 2] = linear.blue;
  }
  return picture;
}

}  // namespace vexlume
