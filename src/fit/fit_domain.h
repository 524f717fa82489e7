// The part of a frame that a fit works on, at the display's pixel resolution (N x L), and the pool's
// colours in the forms the fit needs.
#pragma once

#include <vector>

#include "fit/display_layout.h"
#include "fit/picture.h"

namespace vexlume {

// The covered rectangle in pixels of the display (each two display pixels wide), with its target:
// each pixel the mean, in linear light, of the two display pixels it covers.
struct FitDomain {
  uint32_t PixelsPerLine = 0, Lines = 0;  // the whole picture
  uint32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<float> Target;  // width x height x 3, linear RGB

  const float* At(uint32_t x, uint32_t y) const { return &Target[(size_t{y} * Width + x) * 3]; }
};

// `frame` must be 2N x L display pixels with N a supported line width; `covered` is rounded out to
// whole pixels.
FitDomain MakeFitDomain(const LinearPicture& frame, const Rect& covered);

// The pool's colours: linear light, CIELAB and luminance, in pool order.
struct PoolColors {
  std::vector<uint8_t> Indices;
  std::vector<LinearRgb> Linear;
  std::vector<LabColor> Lab;
  std::vector<float> Luminance;
};
PoolColors MakePoolColors(const FitTarget& target);

// Whether the covered rectangle leaves pixels of its lines uncovered, left or right of it.
bool HasSideBands(const FitDomain& domain);

// Pixels outside the covered rectangle show the palette entry `border` (a pool entry): on the covered
// lines through value 0, whose register 0 the fit has kept for it; lines with no covered pixel have
// every register set to it.
void FillUncovered(DisplayLayout& layout, const FitDomain& domain, uint8_t border);

}  // namespace vexlume
