// Which rows of a PNG libpng is asked for, so that decoding stops where the kept rows are complete,
// and what those rows take: the image data that libpng inflates for them, and what it decodes.
#pragma once

#include <cstdint>

namespace vexlume {

// A PNG's header, as far as the plan needs it.
struct PngGeometry {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int BitsPerPixel = 0;  // as stored
  bool Interlaced = false;
  unsigned UnpackedBytes = 1;  // what a pixel takes once transformed
};

// libpng is asked for passes 0 to lastPass, each over all rows of the picture but the last one only
// over its first lastPassRows rows (a picture without interlacing has one pass; lastPass -1 reads
// nothing).
struct ReadPlan {
  uint32_t KeptWidth = 0;
  uint32_t KeptHeight = 0;
  int LastPass = 0;
  uint32_t LastPassRows = 0;
  // Read to the end: libpng finishes the image data and checks the chunks after it.
  bool WholePicture = false;
  // What libpng inflates for those rows (a filter byte and the packed samples for each row of each
  // pass), and what it decodes: for each row its image data or its unpacked pixels, whichever is more.
  uint64_t ImageDataBytes = 0;
  uint64_t DecodedBytes = 0;
};

// The plan for keeping the top left keepColumns × keepRows pixels. Without interlacing the kept rows
// are complete after the last of them; interlaced, after the last kept row of the last pass that holds
// a kept pixel. A picture that keeps its last row is read whole.
ReadPlan PlanRead(const PngGeometry& geometry, uint32_t keepColumns, uint32_t keepRows);

}  // namespace vexlume
