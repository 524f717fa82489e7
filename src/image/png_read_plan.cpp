#include "image/png_read_plan.h"

#include <algorithm>
#include <array>

namespace vexlume {
namespace {

// Where the pixels of one pass lie: every xStep-th column from xStart, every yStep-th row from yStart.
struct PassGrid {
  uint32_t XStart, XStep, YStart, YStep;
};
constexpr PassGrid kWholeGrid = {0, 1, 0, 1};
constexpr std::array<PassGrid, 7> kAdam7 = {{{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                            {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}}};

uint32_t CountOnGrid(uint32_t size, uint32_t start, uint32_t step) {
  return size > start ? (size - start - 1) / step + 1 : 0;
}

// Adds the rows of a pass that lie above picture row `rows`; a pass without columns has no rows.
void AddPass(const PngGeometry& geometry, const PassGrid& grid, uint32_t rows, ReadPlan& plan) {
  const uint32_t columns = CountOnGrid(geometry.Width, grid.XStart, grid.XStep);
  if (columns == 0) return;
  const uint64_t rowCount = CountOnGrid(rows, grid.YStart, grid.YStep);
  const uint64_t imageData = (uint64_t{columns} * static_cast<uint64_t>(geometry.BitsPerPixel) + 7) / 8 + 1;
  plan.ImageDataBytes += imageData * rowCount;
  plan.DecodedBytes += std::max<uint64_t>(imageData, uint64_t{columns} * geometry.UnpackedBytes) * rowCount;
}

}  // namespace

ReadPlan PlanRead(const PngGeometry& geometry, uint32_t keepColumns, uint32_t keepRows) {
  ReadPlan plan;
  plan.KeptWidth = std::min(geometry.Width, keepColumns);
  plan.KeptHeight = std::min(geometry.Height, keepRows);
  plan.WholePicture = plan.KeptHeight == geometry.Height;
  plan.LastPassRows = plan.KeptHeight;
  if (!geometry.Interlaced) {
    AddPass(geometry, kWholeGrid, plan.KeptHeight, plan);
    return plan;
  }
  plan.LastPass = plan.WholePicture ? 6 : -1;
  for (int pass = 0; pass < 7 && !plan.WholePicture; ++pass)
    if (plan.KeptWidth > kAdam7[pass].XStart && plan.KeptHeight > kAdam7[pass].YStart) plan.LastPass = pass;
  for (int pass = 0; pass <= plan.LastPass; ++pass)
    AddPass(geometry, kAdam7[pass], pass == plan.LastPass ? plan.LastPassRows : geometry.Height, plan);
  return plan;
}

}  // namespace vexlume
