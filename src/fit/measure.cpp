#include "fit/measure.h"

#include <vector>

#include "fit/blur.h"
#include "fit/color_difference.h"
#include "fit/parallel.h"
#include "io/failure.h"

namespace vexlume {

namespace {

void CheckSizes(const LinearPicture& shown, const LinearPicture& frame) {
  if (shown.Width != frame.Width || shown.Height != frame.Height)
    throw Failure(FailureKind::InvalidGraphic, "Shown picture and frame differ in size");
}

}  // namespace

double MeanCiede2000(const LinearPicture& seen, const LinearPicture& wanted, WorkerPool* workers) {
  CheckSizes(seen, wanted);
  if (seen.Width == 0 || seen.Height == 0) return 0.0;
  std::vector<double> lineTotals(seen.Height);
  RunEach(workers, seen.Height, [&](size_t y, unsigned) {
    double lineTotal = 0.0;
    for (uint32_t x = 0; x < seen.Width; ++x)
      lineTotal += Ciede2000(LinearToLab(seen.Color(x, uint32_t(y))), LinearToLab(wanted.Color(x, uint32_t(y))));
    lineTotals[y] = lineTotal;
  });
  double total = 0.0;
  for (double lineTotal : lineTotals) total += lineTotal;
  return total / (double(seen.Width) * seen.Height);
}

double MeasureQuality(const LinearPicture& shown, const LinearPicture& frame, const Rect& covered, unsigned threads) {
  CheckSizes(shown, frame);
  if (covered.Width == 0 || covered.Height == 0) return 0.0;
  LinearPicture seen = CropPicture(shown, covered);
  LinearPicture wanted = CropPicture(frame, covered);
  WorkerPool workers(threads);
  GaussianBlur(seen, kMeasureBlurSigma, &workers);
  GaussianBlur(wanted, kMeasureBlurSigma, &workers);
  return MeanCiede2000(seen, wanted, &workers);
}

double PlainDifference(const LinearPicture& shown, const LinearPicture& frame, const Rect& covered, unsigned threads) {
  CheckSizes(shown, frame);
  if (covered.Width == 0 || covered.Height == 0) return 0.0;
  WorkerPool workers(threads);
  return MeanCiede2000(CropPicture(shown, covered), CropPicture(frame, covered), &workers);
}

}  // namespace vexlume
