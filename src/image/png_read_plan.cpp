#include "image/png_read_plan.h"

#include <algorithm>
#include <array>

namespace vexlume {
namespace {

// Where the pixels of one pass lie: every xStep-th column from xStart, every yStep-th row from yStart.
struct PassGrid {
  uint32_t xStart, xStep, yStart, yStep;
};
constexpr PassGrid kWholeGrid = {0, 1, 0, 1};
constexpr std::array<PassGrid, 7> kAdam7 = {{{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                            {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}}};

uint32_t CountOnGrid(uint32_t size, uint32_t start, uint32_t step) {
  return size > start ? (size - start - 1) / step + 1 : 0;
}

// Adds the rows of a pass that lie above picture row `rows`; a pass without columns has no rows.
void AddPass(const PngGeometry& geometry, const PassGrid& grid, uint32_t rows, ReadPlan& plan) {
  const uint32_t columns = CountOnGrid(geometry.width, grid.xStart, grid.xStep);
  if (columns == 0) return;
  const uint64_t rowCount = CountOnGrid(rows, grid.yStart, grid.yStep);
  const uint64_t imageData = (uint64_t{columns} * static_cast<uint64_t>(geometry.bitsPerPixel) + 7) / 8 + 1;
  plan.imageDataBytes += imageData * rowCount;
  plan.decodedBytes += std::max<uint64_t>(imageData, uint64_t{columns} * geometry.unpackedBytes) * rowCount;
}

}  // namespace

ReadPlan PlanRead(const PngGeometry& geometry, uint32_t keepColumns, uint32_t keepRows) {
  ReadPlan plan;
  plan.keptWidth = std::min(geometry.width, keepColumns);
  plan.keptHeight = std::min(geometry.height, keepRows);
  plan.wholePicture = plan.keptHeight == geometry.height;
  plan.lastPassRows = plan.keptHeight;
  if (!geometry.interlaced) {
    AddPass(geometry, kWholeGrid, plan.keptHeight, plan);
    return plan;
  }
  plan.lastPass = plan.wholePicture ? 6 : -1;
  for (int pass = 0; pass < 7 && !plan.wholePicture; ++pass)
    if (plan.keptWidth > kAdam7[pass].xStart && plan.keptHeight > kAdam7[pass].yStart) plan.lastPass = pass;
  for (int pass = 0; pass <= plan.lastPass; ++pass)
    AddPass(geometry, kAdam7[pass], pass == plan.lastPass ? plan.lastPassRows : geometry.height, plan);
  return plan;
}

}  // namespace vexlume
