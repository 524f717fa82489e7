// Truecolour pictures, delivered a row at a time, so that a picture of any size can be read into a
// small one without ever being held whole.
#pragma once

#include <cstdint>

namespace vexlume {

// What a reader of a truecolour picture delivers to: first its size, then its rows from the top,
// each width × 3 bytes of sRGB red, green and blue, or width × 4 with alpha for a picture with
// transparency, or 16-bit samples for a picture of more than 8 bits and a sink that takes them. Rows
// come upright and in sRGB, whatever the file stored.
class RgbRowSink {
 public:
  virtual ~RgbRowSink() = default;
  // The picture's size as it is shown, before anything is decoded; returns how many eighths of it a
  // reader that can scale while it decodes (JPEG, WebP) delivers: 1 to 8. Others deliver it whole.
  virtual unsigned EighthsWanted(uint32_t width, uint32_t height) = 0;
  // The size of the picture as delivered.
  virtual void Begin(uint32_t width, uint32_t height) = 0;
  virtual void Row(uint32_t y, const uint8_t* rgb) = 0;
  // Whether rows with alpha are wanted as they are; a sink that says no is given them over black,
  // mixed in linear light.
  virtual bool TakesAlpha() const { return false; }
  // A row with alpha, not premultiplied, width × 4 bytes; asked only of a sink that takes alpha.
  virtual void RowRgba(uint32_t y, const uint8_t* rgba) { (void)y, (void)rgba; }
  // Whether a picture of more than 8 bits a sample is wanted at its own precision; a sink that says
  // no is given its rows rounded to bytes once, after the colour conversion and any mixing with alpha.
  virtual bool TakesWide() const { return false; }
  // A row of such a picture: width × 4 samples of 0-65535, sRGB red, green, blue and alpha (65535 for
  // an opaque picture), not premultiplied; asked only of a sink that takes wide rows and alpha.
  virtual void RowWide(uint32_t y, const uint16_t* rgba) { (void)y, (void)rgba; }
};

// An sRGB sample over black at `alpha` (0-255), mixed in linear light.
uint8_t OverBlack(uint8_t sample, uint8_t alpha);
// The same of a 16-bit sample and alpha (0-65535), rounded once to a byte.
uint8_t OverBlack(uint16_t sample, uint16_t alpha);

}  // namespace vexlume
