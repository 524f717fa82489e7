// The quality figure: how far what the display shows is from the picture, as a person sees it.
//
// Both the shown picture and the frame (2N x L display pixels, linear light) are cut to the covered
// rectangle, blurred with a Gaussian of sigma 1 display pixel (dither is seen as a mix; edges
// repeated), turned into CIELAB (D65) and compared pixel by pixel with CIEDE2000; the figure is the
// mean. Lower is better. It may use the C library freely: it judges fits, and picks among a long
// search's finished layouts, but never steers a step of one.
#pragma once

#include "fit/picture.h"

namespace vexlume {

class WorkerPool;

constexpr double kMeasureBlurSigma = 1.0;

// `threads` (0: every core) share the lines; the figure is the same with any number.
double MeasureQuality(const LinearPicture& shown, const LinearPicture& frame, const Rect& covered, unsigned threads = 1);

// The same without the blur: every pixel's own difference, as a viewer close up sees it.
double PlainDifference(const LinearPicture& shown, const LinearPicture& frame, const Rect& covered, unsigned threads = 1);

// The mean CIEDE2000 between two pictures of the same size, pixel by pixel. Each line is summed on
// its own and the lines added in order, so that the figure is the same however `workers` share them.
double MeanCiede2000(const LinearPicture& seen, const LinearPicture& wanted, WorkerPool* workers = nullptr);

}  // namespace vexlume
