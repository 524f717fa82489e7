// A picture put into the display's frame without resampling: each of its pixels becomes a block of
// whole display pixels, for pixel art already drawn for the display and for small pictures that
// are only ever enlarged by whole factors.
#pragma once

#include <cstdint>

#include "fit/resample.h"

namespace vexlume {

// Where the picture's pixels go: each takes factorX x factorY display pixels (the frame's pixels are
// square; a pixel of the display is two of them across). What does not fit is cut by gravity; a
// picture smaller than the frame is placed by gravity with bars around it.
struct PixelPlacement {
  uint32_t FrameWidth = 0, FrameHeight = 0;
  Rect Covered;                   // x and width even; an odd picture width repeats its last column
  uint32_t SourceX = 0, SourceY = 0;  // the first picture pixel kept
  uint32_t KeptWidth = 0, KeptHeight = 0;
  uint32_t FactorX = 1, FactorY = 1;
};

PixelPlacement PlacePixels(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t frameWidth, uint32_t frameHeight,
                           uint32_t factorX, uint32_t factorY, Gravity gravity);

// Copies the kept rows into the frame as they come; the other rows are passed over.
class PixelPlacer {
 public:
  PixelPlacer(const PixelPlacement& placement, uint32_t sourceWidth, uint32_t sourceHeight);
  // Source row y (from 0, in order), sourceWidth linear RGB pixels.
  void AddRow(uint32_t y, const float* row);
  // The frame once the kept rows have come; bars are black.
  FramedPicture Take();

 private:
  PixelPlacement Placement_;
  LinearPicture Frame_;
  uint32_t RowsDone_ = 0;
};

}  // namespace vexlume
