#include "fit/measure.h"

#include "fit/blur.h"
#include "fit/color_difference.h"
#include "io/failure.h"

namespace vexlume {

double MeasureQuality(const LinearPicture& shown, const LinearPicture& frame, const Rect& covered) {
  if (shown.width != frame.width || shown.height != frame.height)
    throw Failure(FailureKind::InvalidGraphic, "Shown picture and frame differ in size");
  if (covered.width == 0 || covered.height == 0) return 0.0;
  LinearPicture seen = CropPicture(shown, covered);
  LinearPicture wanted = CropPicture(frame, covered);
  GaussianBlur(seen, kMeasureBlurSigma);
  GaussianBlur(wanted, kMeasureBlurSigma);
  double total = 0.0;
  for (uint32_t y = 0; y < covered.height; ++y) {
    double lineTotal = 0.0;
    for (uint32_t x = 0; x < covered.width; ++x)
      lineTotal += Ciede2000(LinearToLab(seen.Color(x, y)), LinearToLab(wanted.Color(x, y)));
    total += lineTotal;
  }
  return total / (double(covered.width) * covered.height);
}

}  // namespace vexlume
