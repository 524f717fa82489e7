// Resampling a picture into the display's frame, in linear light.
#pragma once

#include "fit/picture.h"

namespace vexlume {

enum class FrameFit {
  ScaleToFit,   // the whole picture, centred, with bars where the proportions differ
  CropToFill,   // the frame filled, the picture's middle kept
};

struct FramedPicture {
  LinearPicture frame;  // frameWidth x frameHeight display pixels; bars are black
  Rect covered;         // the part the picture covers; x and width even, so whole pixels of the fit
};

// Resamples `source` (square pixels) into a frame of display pixels (square too), rows first, then
// columns, with a Catmull-Rom cubic stretched by the reduction factor when reducing, so that it
// averages over the area each output pixel stands for. Only basic operations: the frame is the same
// bits on every processor.
FramedPicture ResampleIntoFrame(const LinearPicture& source, uint32_t frameWidth, uint32_t frameHeight, FrameFit fit);

// One dimension of it: `count` outputs covering source positions [start, start + length) of `size`.
struct ResampleWeights {
  std::vector<uint32_t> first;     // per output, its first source index
  std::vector<uint32_t> count;     // per output, how many source indices
  std::vector<float> weights;      // per output, `count` weights (summing to 1), at `offset`
  std::vector<uint32_t> offset;
};
ResampleWeights MakeResampleWeights(uint32_t size, double start, double length, uint32_t outputs);

}  // namespace vexlume
