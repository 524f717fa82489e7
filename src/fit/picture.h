// Pictures in linear light and rectangles on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fit/color_space.h"

namespace vexlume {

// Linear-light RGB, rows from the top, 3 floats per pixel.
struct LinearPicture {
  uint32_t width = 0, height = 0;
  std::vector<float> rgb;

  LinearPicture() = default;
  LinearPicture(uint32_t pictureWidth, uint32_t pictureHeight)
      : width(pictureWidth), height(pictureHeight), rgb(std::size_t{pictureWidth} * pictureHeight * 3, 0.0f) {}
  float* At(uint32_t x, uint32_t y) { return &rgb[(std::size_t{y} * width + x) * 3]; }
  const float* At(uint32_t x, uint32_t y) const { return &rgb[(std::size_t{y} * width + x) * 3]; }
  LinearRgb Color(uint32_t x, uint32_t y) const {
    const float* p = At(x, y);
    return {p[0], p[1], p[2]};
  }
};

struct Rect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The part of `picture` inside `area` (which must lie inside it).
LinearPicture CropPicture(const LinearPicture& picture, const Rect& area);

}  // namespace vexlume
