// Resampling a picture into the display's frame, in linear light.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "fit/picture.h"

namespace vexlume {

enum class FrameFit {
  ScaleToFit,     // the whole picture, with bars where the proportions differ
  CropToFill,     // the frame filled, what does not fit cut off
  Stretch,        // the whole picture in the whole frame, its proportions not kept
  PixelForPixel,  // no resampling: the picture's pixels taken one for one (frame_placement.h)
};

// Where the bars fall (ScaleToFit, and a picture placed pixel for pixel that is smaller than the
// frame) and which part is kept (CropToFill, and one larger than the frame).
enum class Gravity { Centre, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight };

// Where along one axis a thing `size` long goes in `room`: 0 at the start, room - size at the end,
// and half way between for the centre (rounded down), in `unit`s.
uint32_t GravityOffset(Gravity gravity, bool across, uint32_t room, uint32_t size, uint32_t unit = 1);
// The same share as a fraction of the room left: 0, 1/2 or 1.
double GravityShare(Gravity gravity, bool across);

// Where a picture goes in the frame: the part of the frame it covers, and the part of the picture
// (in its pixels, [x, x + width) by [y, y + height)) that is resampled into it.
struct FramePlan {
  uint32_t FrameWidth = 0, FrameHeight = 0;
  Rect Covered;
  double SourceX = 0, SourceY = 0, SourceWidth = 0, SourceHeight = 0;
};

FramePlan PlanFrame(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t frameWidth, uint32_t frameHeight,
                    FrameFit fit, Gravity gravity = Gravity::Centre);

struct FramedPicture {
  LinearPicture Frame;  // frameWidth x frameHeight display pixels; bars are black
  Rect Covered;         // the part the picture covers; x and width even, so whole pixels of the fit
};

// One dimension of it: `count` outputs covering source positions [start, start + length) of `size`.
struct ResampleWeights {
  std::vector<uint32_t> First;     // per output, its first source index
  std::vector<uint32_t> Count;     // per output, how many source indices
  std::vector<float> Weights;      // per output, `count` weights (summing to 1), at `offset`
  std::vector<uint32_t> Offset;
};
ResampleWeights MakeResampleWeights(uint32_t size, double start, double length, uint32_t outputs);

// Resamples a picture into the frame a row at a time, so that a picture of any size is never held
// whole: each source row is reduced across as it comes, and each frame row made as soon as the source
// rows it takes have come. The same bits as resampling the whole picture at once.
class FrameResampler {
 public:
  FrameResampler(const FramePlan& plan, uint32_t sourceWidth, uint32_t sourceHeight);
  // Source row y (from 0, in order), sourceWidth linear RGB pixels.
  void AddRow(uint32_t y, const float* row);
  // The frame, once every source row has been added; bars are black.
  FramedPicture Take();

 private:
  void EmitRow(uint32_t outputRow);

  FramePlan Plan_;
  ResampleWeights Columns_;
  ResampleWeights Rows_;
  LinearPicture Frame_;
  // The reduced rows that frame rows still to come take, by source row.
  std::deque<std::pair<uint32_t, std::vector<float>>> Reduced_;
  uint32_t NextOutput_ = 0;
};

// Resamples `source` (square pixels) into a frame of display pixels (square too), rows first, then
// columns, with a Catmull-Rom cubic stretched by the reduction factor when reducing, so that it
// averages over the area each output pixel stands for. Only basic operations: the frame is the same
// bits on every processor.
FramedPicture ResampleIntoFrame(const LinearPicture& source, uint32_t frameWidth, uint32_t frameHeight, FrameFit fit,
                                Gravity gravity = Gravity::Centre);

}  // namespace vexlume
