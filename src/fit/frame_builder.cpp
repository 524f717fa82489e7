#include "fit/frame_builder.h"

#include <algorithm>
#include <cmath>

#include "fit/color_space.h"
#include "io/failure.h"

namespace vexlume {

uint32_t WholeEnlargement(uint32_t width, uint32_t height, const FrameRequest& request) {
  if (request.fit != FrameFit::ScaleToFit || width == 0 || height == 0) return 0;
  const uint32_t frameWidth = 2 * request.pixelsPerLine;
  if (width > frameWidth || height > request.maxLines) return 0;
  return std::min(frameWidth / width, request.maxLines / height);
}

uint32_t FrameLines(uint32_t width, uint32_t height, const FrameRequest& request) {
  if (request.fit == FrameFit::CropToFill || request.fit == FrameFit::Stretch || width == 0) return request.maxLines;
  if (request.fit == FrameFit::PixelForPixel) return std::clamp<uint32_t>(height, 1, request.maxLines);
  if (const uint32_t factor = WholeEnlargement(width, height, request)) return height * factor;
  const uint64_t frameWidth = uint64_t{2} * request.pixelsPerLine;
  // Rounded to the nearest line, in whole numbers.
  const uint64_t lines = (2 * frameWidth * height + width) / (2 * uint64_t{width});
  return static_cast<uint32_t>(std::clamp<uint64_t>(lines, 1, request.maxLines));
}

unsigned FrameBuilder::EighthsWanted(uint32_t width, uint32_t height) {
  lines_ = FrameLines(width, height, request_);
  placed_ = request_.fit == FrameFit::PixelForPixel || WholeEnlargement(width, height, request_) != 0;
  if (width == 0 || height == 0 || placed_) return 8;
  const double across = 2.0 * request_.pixelsPerLine / width;
  const double down = double(lines_) / height;
  const double scale =
      request_.fit == FrameFit::ScaleToFit ? std::min(across, down) : std::max(across, down);
  return static_cast<unsigned>(std::clamp(std::ceil(16.0 * scale), 1.0, 8.0));
}

void FrameBuilder::Begin(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) throw Failure(FailureKind::InvalidGraphic, "The picture has no pixels");
  if (lines_ == 0) {
    lines_ = FrameLines(width, height, request_);
    placed_ = request_.fit == FrameFit::PixelForPixel || WholeEnlargement(width, height, request_) != 0;
  }
  width_ = width;
  const uint32_t frameWidth = 2 * request_.pixelsPerLine;
  if (request_.fit == FrameFit::PixelForPixel) {
    const uint32_t across = request_.pixel == PixelShape::Wide ? 2 : 1;
    placer_.emplace(PlacePixels(width, height, frameWidth, lines_, across, 1, request_.gravity), width, height);
  } else if (placed_) {
    const uint32_t factor = std::max<uint32_t>(1, WholeEnlargement(width, height, request_));
    placer_.emplace(PlacePixels(width, height, frameWidth, lines_, factor, factor, request_.gravity), width, height);
  } else {
    resampler_.emplace(PlanFrame(width, height, frameWidth, lines_, request_.fit, request_.gravity), width, height);
  }
  linear_.resize(size_t{width} * 3);
  if (request_.adjustments.Changes()) adjusted_.resize(size_t{width} * 3);
}

void FrameBuilder::Row(uint32_t y, const uint8_t* rgb) {
  if (!adjusted_.empty()) {
    std::copy_n(rgb, adjusted_.size(), adjusted_.data());
    AdjustSrgbRow(request_.adjustments, adjusted_.data(), width_);
    rgb = adjusted_.data();
  }
  const std::array<float, 256>& table = SrgbToLinearTable();
  for (size_t i = 0; i < linear_.size(); ++i) linear_[i] = table[rgb[i]];
  if (placer_) placer_->AddRow(y, linear_.data());
  else resampler_->AddRow(y, linear_.data());
}

void FrameBuilder::RowRgba(uint32_t y, const uint8_t* rgba) {
  colours_.resize(size_t{width_} * 3);
  for (size_t x = 0; x < width_; ++x)
    for (int c = 0; c < 3; ++c) colours_[x * 3 + c] = rgba[x * 4 + c];
  const uint8_t* rgb = colours_.data();
  if (!adjusted_.empty()) {
    std::copy_n(rgb, adjusted_.size(), adjusted_.data());
    AdjustSrgbRow(request_.adjustments, adjusted_.data(), width_);
    rgb = adjusted_.data();
  }
  const std::array<float, 256>& table = SrgbToLinearTable();
  for (size_t x = 0; x < width_; ++x) {
    const float alpha = float(rgba[x * 4 + 3]) / 255.0f;
    for (int c = 0; c < 3; ++c) {
      const float over = table[rgb[x * 3 + c]] * alpha;
      const float under = request_.background[size_t(c)] * (1.0f - alpha);
      linear_[x * 3 + c] = over + under;
    }
  }
  if (placer_) placer_->AddRow(y, linear_.data());
  else resampler_->AddRow(y, linear_.data());
}

void FrameBuilder::RowWide(uint32_t y, const uint16_t* rgba) {
  if (!adjusted_.empty()) {
    bytes_.resize(size_t{width_} * 4);
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>((uint32_t{rgba[i]} * 255 + 32767) / 65535);
    return RowRgba(y, bytes_.data());
  }
  const std::vector<float>& table = WideSrgbToLinearTable();
  for (size_t x = 0; x < width_; ++x) {
    const float alpha = float(rgba[x * 4 + 3]) / 65535.0f;
    for (int c = 0; c < 3; ++c) {
      const float over = table[rgba[x * 4 + c]] * alpha;
      const float under = request_.background[size_t(c)] * (1.0f - alpha);
      linear_[x * 3 + c] = over + under;
    }
  }
  if (placer_) placer_->AddRow(y, linear_.data());
  else resampler_->AddRow(y, linear_.data());
}

FramedPicture FrameBuilder::Take() {
  if (placer_) return placer_->Take();
  if (!resampler_) throw Failure(FailureKind::InvalidGraphic, "The picture has no pixels");
  return resampler_->Take();
}

}  // namespace vexlume
