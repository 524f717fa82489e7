#include "fit/picture.h"

#include <algorithm>

#include "io/failure.h"

namespace vexlume {

LinearPicture CropPicture(const LinearPicture& picture, const Rect& area) {
  if (area.X + area.Width > picture.Width || area.Y + area.Height > picture.Height)
    throw Failure(FailureKind::InvalidGraphic, "Crop outside the picture");
  LinearPicture result(area.Width, area.Height);
  for (uint32_t y = 0; y < area.Height; ++y)
    std::copy_n(picture.At(area.X, area.Y + y), size_t{area.Width} * 3, result.At(0, y));
  return result;
}

}  // namespace vexlume
