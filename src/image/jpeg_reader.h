// The JPEG decoder, on libjpeg (libjpeg-turbo): the only file that sees libjpeg.
#pragma once

#include "image/rgb_rows.h"

namespace vexlume {

class ReadableFile;

// Decodes the JPEG file into `sink`, scaled while decoding as the sink asks (its DCT scaling: a
// picture of 12 megapixels decoded at one eighth costs little time and memory). Greyscale, YCbCr, RGB,
// CMYK and YCCK pictures are all delivered as RGB. A damaged or unsupported file, even one that libjpeg
// would only warn about, fails with EJpegError and libjpeg's message; a picture of more than
// kMaxTruecolorPixels (decode_bounds.h) with EPictureTooLarge.
void ReadJpeg(ReadableFile& file, RgbRowSink& sink);

}  // namespace vexlume
