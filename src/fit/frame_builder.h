// A picture file read into the display's frame: its rows, as a picture reader delivers them, turned
// into linear light and resampled into 2N display pixels by the frame's lines as they come.
#pragma once

#include <cstdint>
#include <optional>

#include "fit/resample.h"
#include "image/rgb_rows.h"

namespace vexlume {

struct FrameRequest {
  uint32_t pixelsPerLine = 160;  // N: the frame is 2N display pixels wide
  uint32_t maxLines = 240;
  FrameFit fit = FrameFit::ScaleToFit;
};

// The lines of the frame for a picture of `width` × `height` square pixels: with ScaleToFit as many as
// its proportions give at the frame's width (at least 1, at most maxLines), with CropToFill maxLines.
uint32_t FrameLines(uint32_t width, uint32_t height, const FrameRequest& request);

class FrameBuilder final : public RgbRowSink {
 public:
  explicit FrameBuilder(const FrameRequest& request) : request_(request) {}

  // Fixes the frame from the stored size and asks for the smallest scale that still gives at least two
  // picture pixels for each frame pixel, so that the resampling has something to average.
  unsigned EighthsWanted(uint32_t width, uint32_t height) override;
  void Begin(uint32_t width, uint32_t height) override;
  void Row(uint32_t y, const uint8_t* rgb) override;

  // The frame and the part of it that the picture covers, once every row has come.
  FramedPicture Take();

 private:
  FrameRequest request_;
  uint32_t lines_ = 0;
  uint32_t width_ = 0;
  std::optional<FrameResampler> resampler_;
  std::vector<float> linear_;
};

}  // namespace vexlume
