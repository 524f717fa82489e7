// Truecolour pictures, delivered a row at a time, so that a picture of any size can be read into a
// small one without ever being held whole.
#pragma once

#include <cstdint>

namespace vexlume {

// What a reader of a truecolour picture delivers to: first its size, then its rows from the top,
// each width × 3 bytes of sRGB red, green and blue.
class RgbRowSink {
 public:
  virtual ~RgbRowSink() = default;
  // The picture's stored size, before anything is decoded; returns how many eighths of it a reader
  // that can scale while it decodes (JPEG) delivers: 1 to 8. Others deliver the whole picture.
  virtual unsigned EighthsWanted(uint32_t width, uint32_t height) = 0;
  // The size of the picture as delivered.
  virtual void Begin(uint32_t width, uint32_t height) = 0;
  virtual void Row(uint32_t y, const uint8_t* rgb) = 0;
};

}  // namespace vexlume
