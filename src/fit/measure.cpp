#include "fit/measure.h"

#include <vector>

#include "fit/blur.h"
#include "fit/color_difference.h"
#include "fit/parallel.h"
#include "io/failure.h"

namespace vexlume {

double MeasureQuality(const LinearPicture& shown, const LinearPicture& frame, const Rect& covered, unsigned threads) {
  if (shown.width != frame.width || shown.height != frame.height)
    throw Failure(FailureKind::InvalidGraphic, "Shown picture and frame differ in size");
  if (covered.width == 0 || covered.height == 0) return 0.0;
  LinearPicture seen = CropPicture(shown, covered);
  LinearPicture wanted = CropPicture(frame, covered);
  WorkerPool workers(threads);
  GaussianBlur(seen, kMeasureBlurSigma, &workers);
  GaussianBlur(wanted, kMeasureBlurSigma, &workers);
  // Each line's sum on its own, added up in order: the same figure however the lines are shared.
  std::vector<double> lineTotals(covered.height);
  const auto line = [&](size_t y, unsigned) {
    double lineTotal = 0.0;
    for (uint32_t x = 0; x < covered.width; ++x)
      lineTotal += Ciede2000(LinearToLab(seen.Color(x, uint32_t(y))), LinearToLab(wanted.Color(x, uint32_t(y))));
    lineTotals[y] = lineTotal;
  };
  workers.Run(covered.height, line);
  double total = 0.0;
  for (double lineTotal : lineTotals) total += lineTotal;
  return total / (double(covered.width) * covered.height);
}

}  // namespace vexlume
