// A fit's files, made by the conversion itself: the picture and colour map that vexlume converts into
// what the fit chose, and the three files that the conversion core makes of them, so that
// `vexlume picture.png out.mic -c map.png` gives the same bytes.
//
// The picture is an 8-bit indexed picture whose palette is the target palette, each pixel the number
// of the colour it shows. The colour map (two-bit pictures only) has a row for each line: four
// columns, the line's registers, or five, ordered so that vexlume's first rotation (which wins when no
// rotation has a conflict, as none has in a fit) hands them to registers 0 to 4 as the fit chose:
// columns 0 to 4 hold registers 1, 2, 3, 4 and 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_files.h"
#include "display/display_render.h"
#include "fit/fit.h"
#include "image/image.h"

namespace vexlume {

struct FitFiles {
  IndexedImage Picture;
  IndexedImage Map;  // none (0 × 0) for a one-bit picture
  DisplayFiles Files;
  // The conversion's report lines, "Width: ..." and "Height: ...".
  std::vector<std::string> Report;
  // What the display shows of the three files, one colour number a display pixel.
  DisplayPicture Shown;
};

// The files of a two-bit layout; `mode` gives the map four or five columns.
FitFiles ConvertLayout(const DisplayLayout& layout, const FitTarget& target, RegisterMode mode);
// The files of a one-bit layout (2N display pixels a line, as vexlume -h converts a picture 2N wide).
FitFiles ConvertOneBit(const OneBitLayout& layout, const FitTarget& target);

// The picture or colour map as the bytes of an indexed PNG file, its palette the picture's;
// libpng's failures name `name`.
std::vector<uint8_t> IndexedPngBytes(const std::string& name, const IndexedImage& picture);

}  // namespace vexlume
