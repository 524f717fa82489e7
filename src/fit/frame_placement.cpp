/*
 * Copies picture pixels into the frame as whole blocks, without averaging. PlacePixels works out
 * which pixels are kept and which rectangle they cover, and a PixelPlacer holding that plan fills
 * the frame row by row. Rows must come in order, since the last kept row seen is what Take goes
 * by. Take moves the frame out, so it is called once.
 */
#include "fit/frame_placement.h"

#include <algorithm>

#include "io/failure.h"

namespace vexlume {

PixelPlacement PlacePixels(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t frameWidth, uint32_t frameHeight,
                           uint32_t factorX, uint32_t factorY, Gravity gravity) {
  if (sourceWidth == 0 || sourceHeight == 0 || frameWidth < 2 || frameHeight == 0 || factorX == 0 || factorY == 0)
    throw Failure(FailureKind::InvalidGraphic, "Empty picture or frame");
  PixelPlacement placement;
  placement.FrameWidth = frameWidth;
  placement.FrameHeight = frameHeight;
  placement.FactorX = factorX;
  placement.FactorY = factorY;
  // A 500 pixel wide picture at factor 2 in a 320 wide frame keeps 160 columns. When a single
  // block is larger than the frame the division gives 0, so one pixel is kept and its block is cut
  // below.
  placement.KeptWidth = std::max<uint32_t>(1, std::min(sourceWidth, frameWidth / factorX));
  placement.KeptHeight = std::max<uint32_t>(1, std::min(sourceHeight, frameHeight / factorY));
  placement.SourceX = GravityOffset(gravity, true, sourceWidth, placement.KeptWidth);
  placement.SourceY = GravityOffset(gravity, false, sourceHeight, placement.KeptHeight);
  // The fit works on whole display pixels, two frame pixels each.
  const uint64_t across = uint64_t{placement.KeptWidth} * factorX;
  // Rounded up to even: 5 columns at factor 1 cover 6 frame pixels.
  const uint32_t width = static_cast<uint32_t>(std::min<uint64_t>(frameWidth, (across + 1) / 2 * 2));
  const uint32_t height = static_cast<uint32_t>(std::min<uint64_t>(frameHeight, uint64_t{placement.KeptHeight} * factorY));
  placement.Covered = {GravityOffset(gravity, true, frameWidth, width, 2), GravityOffset(gravity, false, frameHeight, height),
                       width, height};
  return placement;
}

PixelPlacer::PixelPlacer(const PixelPlacement& placement, uint32_t sourceWidth, uint32_t sourceHeight)
    : Placement_(placement), Frame_(placement.FrameWidth, placement.FrameHeight) {
  // AddRow indexes the source row without further checks, so the kept part has to lie inside the
  // picture.
  if (placement.SourceX + placement.KeptWidth > sourceWidth || placement.SourceY + placement.KeptHeight > sourceHeight)
    throw Failure(FailureKind::InvalidGraphic, "Placement outside the picture");
}

void PixelPlacer::AddRow(uint32_t y, const float* row) {
  const PixelPlacement& p = Placement_;
  if (y < p.SourceY || y >= p.SourceY + p.KeptHeight) return;
  const uint32_t keptRow = y - p.SourceY;
  for (uint32_t j = 0; j < p.FactorY; ++j) {
    const uint32_t frameY = p.Covered.Y + keptRow * p.FactorY + j;
    // Only a block taller than the frame reaches past the covered part; its remaining lines are
    // dropped.
    if (frameY >= p.Covered.Y + p.Covered.Height) break;
    for (uint32_t i = 0; i < p.Covered.Width; ++i) {
      // The minimum repeats the last column where the width was rounded up: with 5 columns at
      // factor 1, i = 5 reads column 4 again.
      const uint32_t column = p.SourceX + std::min(i / p.FactorX, p.KeptWidth - 1);
      std::copy_n(row + size_t{column} * 3, 3, Frame_.At(p.Covered.X + i, frameY));
    }
  }
  // This is the position of the latest kept row, not a count of calls.
  RowsDone_ = keptRow + 1;
}

FramedPicture PixelPlacer::Take() {
  if (RowsDone_ != Placement_.KeptHeight) throw Failure(FailureKind::InvalidGraphic, "The picture ended early");
  return FramedPicture{std::move(Frame_), Placement_.Covered};
}

}  // namespace vexlume
