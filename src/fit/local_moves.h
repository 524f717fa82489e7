// Small moves on a fitted layout, each kept only when the error model says it helps: a pixel's
// value, and a cell's mark (five-register mode), with the cell's pixels' values re-chosen.
#pragma once

#include <cstdint>

#include "fit/error_model.h"

namespace vexlume {

// Each pixel of line y in turn takes its best value given all the others. Returns the model's gain.
float ImproveLinePixels(ErrorModel& model, uint32_t y);

// Pixel (x, y) and the one below it take their best values together (each from its own line's
// registers), which a change of one at a time may miss. Returns the model's gain.
float ImproveColumnPair(ErrorModel& model, uint32_t x, uint32_t y);
// The same for pixel (x, y) and the one below it and one to the side (x + 1, or x - 1 when `left`):
// a dot moved along a diagonal. Nothing changes where that pixel lies outside the picture.
float ImproveDiagonalPair(ErrorModel& model, uint32_t x, uint32_t y, bool left);

// The domain pixels of cell (row, column) of the display's cell grid: [left, right) x [top, bottom).
struct CellArea {
  uint32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
  int Cell = -1;
  bool Empty() const { return Left >= Right || Top >= Bottom || Cell < 0; }
};
CellArea CellAreaOf(const ErrorModel& model, uint32_t row, uint32_t column, uint32_t domainLeft, uint32_t domainTop);

// Flips the cell's mark, re-chooses its pixels' values (against the model, or by `rule` for the
// modes that do not diffuse error), and keeps it if the model gains. Returns whether it was kept.
bool TryToggleCell(ErrorModel& model, const CellArea& area, Dithering rule, LineScratch& scratch);

// First marks for five-register mode: in each row of cells, the cells are split in two by the
// colours they cover (2-means in CIELAB, from the cell farthest from the row's mean colour and the
// cell farthest from that one) and the smaller group is marked, so that register 4 gets a part of
// the line to serve.
void ChooseInitialMarks(ErrorModel& model, uint32_t domainLeft, uint32_t domainTop);

}  // namespace vexlume
