#include "fit/frame_builder.h"

#include <algorithm>
#include <cmath>

#include "fit/color_space.h"
#include "io/failure.h"

namespace vexlume {

uint32_t FrameLines(uint32_t width, uint32_t height, const FrameRequest& request) {
  if (request.fit == FrameFit::CropToFill || width == 0) return request.maxLines;
  const uint64_t frameWidth = uint64_t{2} * request.pixelsPerLine;
  // Rounded to the nearest line, in whole numbers.
  const uint64_t lines = (2 * frameWidth * height + width) / (2 * uint64_t{width});
  return static_cast<uint32_t>(std::clamp<uint64_t>(lines, 1, request.maxLines));
}

unsigned FrameBuilder::EighthsWanted(uint32_t width, uint32_t height) {
  lines_ = FrameLines(width, height, request_);
  if (width == 0 || height == 0) return 8;
  const double across = 2.0 * request_.pixelsPerLine / width;
  const double down = double(lines_) / height;
  const double scale = request_.fit == FrameFit::CropToFill ? std::max(across, down) : std::min(across, down);
  return static_cast<unsigned>(std::clamp(std::ceil(16.0 * scale), 1.0, 8.0));
}

void FrameBuilder::Begin(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) throw Failure(FailureKind::InvalidGraphic, "The picture has no pixels");
  if (lines_ == 0) lines_ = FrameLines(width, height, request_);
  width_ = width;
  resampler_.emplace(PlanFrame(width, height, 2 * request_.pixelsPerLine, lines_, request_.fit), width, height);
  linear_.resize(size_t{width} * 3);
}

void FrameBuilder::Row(uint32_t y, const uint8_t* rgb) {
  const std::array<float, 256>& table = SrgbToLinearTable();
  for (size_t i = 0; i < linear_.size(); ++i) linear_[i] = table[rgb[i]];
  resampler_->AddRow(y, linear_.data());
}

FramedPicture FrameBuilder::Take() {
  if (!resampler_) throw Failure(FailureKind::InvalidGraphic, "The picture has no pixels");
  return resampler_->Take();
}

}  // namespace vexlume
