// The JPEG decoder, on libjpeg (libjpeg-turbo): the only file that sees libjpeg.
#pragma once

#include <cstdint>

#include "image/picture_rows.h"

namespace vexlume {

class ReadableFile;

// How a JPEG file that was read whole ended.
struct JpegEnding {
  // The file stops before its end-of-image marker, but after every bit of its picture: nothing of
  // the picture is missing.
  bool EndMarkerMissing = false;
  // Where the file ends, in bytes.
  uint64_t FileSize = 0;
};

// Decodes the JPEG file into `sink`, scaled while decoding as the sink asks (its DCT scaling: a
// picture of 12 megapixels decoded at one eighth costs little time and memory). Greyscale, YCbCr, RGB,
// CMYK and YCCK pictures are all delivered as RGB. Its Exif orientation (APP1) and ICC profile (APP2
// chunks in order) are handed to `rows`; CMYK is stored inverted where the Adobe marker (APP14) says. The file is read in pieces, up to its end marker
// and no further than a piece beyond it, however long it is.
// Fails with EJpegError, naming what is wrong: a file cut short before all of its picture ("The JPEG
// file is truncated", at byte N), a damaged one, even one that libjpeg would only warn about ("The
// JPEG file is damaged", with libjpeg's words), a form libjpeg cannot decode, a picture stored in
// several scans that needs more memory to decode than the decoder may take ("The JPEG picture is too
// large to decode"). A picture of more than kMaxTruecolorPixels (decode_bounds.h) fails with
// EPictureTooLarge; a failed read with the file layer's failure.
JpegEnding ReadJpeg(ReadableFile& file, PictureRows& rows);

}  // namespace vexlume
