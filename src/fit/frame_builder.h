// A picture file read into the display's frame: its rows, as a picture reader delivers them, turned
// into linear light and resampled into 2N display pixels by the frame's lines as they come.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "fit/adjustments.h"
#include "fit/frame_placement.h"
#include "fit/resample.h"
#include "image/image.h"

namespace vexlume {

// How a picture's pixels are taken with PixelForPixel: each as one pixel of the display (two
// frame pixels across, one line), or as a square half of one, two of them making a display pixel.
enum class PixelShape { Wide, Square };

struct FrameRequest {
  uint32_t PixelsPerLine = 160;  // N: the frame is 2N display pixels wide
  uint32_t MaxLines = 240;
  FrameFit Fit = FrameFit::ScaleToFit;
  vexlume::Gravity Gravity = Gravity::Centre;
  PixelShape Pixel = PixelShape::Wide;
  PictureAdjustments Adjustments{};
  // What a transparent picture is drawn over, in linear light: the border's colour.
  std::array<float, 3> Background{0.0f, 0.0f, 0.0f};
};

// With ScaleToFit, a picture that fits in the frame (at most 2N square pixels across and maxLines
// down) is enlarged only by a whole factor, the largest that still fits, each of its pixels a block
// of display pixels; 0 for a larger picture, which is resampled.
uint32_t WholeEnlargement(uint32_t width, uint32_t height, const FrameRequest& request);

// The lines of the frame for a picture of `width` × `height` square pixels: with ScaleToFit as many as
// its proportions give at the frame's width (at least 1, at most maxLines), or its height times its
// whole enlargement; with CropToFill and Stretch maxLines; with PixelForPixel its height, at most
// maxLines.
uint32_t FrameLines(uint32_t width, uint32_t height, const FrameRequest& request);

class FrameBuilder final : public RgbRowSink {
 public:
  explicit FrameBuilder(const FrameRequest& request) : Request_(request) {}

  // Fixes the frame from the stored size and asks for the smallest scale that still gives at least two
  // picture pixels for each frame pixel, so that the resampling has something to average.
  unsigned EighthsWanted(uint32_t width, uint32_t height) override;
  void Begin(uint32_t width, uint32_t height) override;
  void Row(uint32_t y, const uint8_t* rgb) override;
  // Transparent pixels are mixed with the background in linear light, after the adjustments.
  bool TakesAlpha() const override { return true; }
  void RowRgba(uint32_t y, const uint8_t* rgba) override;
  // A picture of more than 8 bits goes into linear light at its own precision; one to be adjusted is
  // rounded to bytes first, as the adjustments are made on bytes.
  bool TakesWide() const override { return true; }
  void RowWide(uint32_t y, const uint16_t* rgba) override;

  // The frame and the part of it that the picture covers, once every row has come.
  FramedPicture Take();

 private:
  FrameRequest Request_;
  uint32_t Lines_ = 0;
  uint32_t Width_ = 0;
  bool Placed_ = false;  // pixel for pixel, or by a whole factor
  std::optional<FrameResampler> Resampler_;
  std::optional<PixelPlacer> Placer_;
  std::vector<float> Linear_;
  std::vector<uint8_t> Adjusted_;
  std::vector<uint8_t> Colours_;  // a row with alpha, without it
  std::vector<uint8_t> Bytes_;    // a wide row rounded, for the adjustments
};

}  // namespace vexlume
