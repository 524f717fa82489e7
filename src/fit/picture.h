// Pictures in linear light and rectangles on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fit/color_space.h"

namespace vexlume {

// Linear-light RGB, rows from the top, 3 floats per pixel.
struct LinearPicture {
  uint32_t Width = 0, Height = 0;
  std::vector<float> Rgb;

  LinearPicture() = default;
  LinearPicture(uint32_t pictureWidth, uint32_t pictureHeight)
      : Width(pictureWidth), Height(pictureHeight), Rgb(std::size_t{pictureWidth} * pictureHeight * 3, 0.0f) {}
  float* At(uint32_t x, uint32_t y) { return &Rgb[(std::size_t{y} * Width + x) * 3]; }
  const float* At(uint32_t x, uint32_t y) const { return &Rgb[(std::size_t{y} * Width + x) * 3]; }
  LinearRgb Color(uint32_t x, uint32_t y) const {
    const float* p = At(x, y);
    return {p[0], p[1], p[2]};
  }
};

struct Rect {
  uint32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// The part of `picture` inside `area` (which must lie inside it).
LinearPicture CropPicture(const LinearPicture& picture, const Rect& area);

}  // namespace vexlume
