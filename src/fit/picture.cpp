#include "fit/picture.h"

#include <algorithm>

#include "io/failure.h"

namespace vexlume {

LinearPicture CropPicture(const LinearPicture& picture, const Rect& area) {
  if (area.x + area.width > picture.width || area.y + area.height > picture.height)
    throw Failure(FailureKind::InvalidGraphic, "Crop outside the picture");
  LinearPicture result(area.width, area.height);
  for (uint32_t y = 0; y < area.height; ++y)
    std::copy_n(picture.At(area.x, area.y + y), size_t{area.width} * 3, result.At(0, y));
  return result;
}

}  // namespace vexlume
