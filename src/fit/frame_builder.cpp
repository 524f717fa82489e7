/*
 * Turns a picture's rows, as they arrive, into one frame in linear light. The number of lines and
 * the choice between whole blocks and resampling are fixed once, by EighthsWanted if it is called
 * and otherwise by Begin. Begin then makes either the placer or the resampler, and the three row
 * methods differ only in how they reach the linear floats handed to it. Begin must come before the
 * first row because it sizes the row buffers, and Take comes last.
 */
#include "fit/frame_builder.h"

#include <algorithm>
#include <cmath>

#include "fit/color_space.h"
#include "io/failure.h"

namespace vexlume {

// The limit on both sides ensures that a non-zero result is at least 1. In a frame of 320 x 240, a
// 100 x 50 picture gives min(3, 4) = 3.
uint32_t WholeEnlargement(uint32_t width, uint32_t height, const FrameRequest& request) {
  if (request.Fit != FrameFit::ScaleToFit || width == 0 || height == 0) return 0;
  const uint32_t frameWidth = 2 * request.PixelsPerLine;
  if (width > frameWidth || height > request.MaxLines) return 0;
  return std::min(frameWidth / width, request.MaxLines / height);
}

uint32_t FrameLines(uint32_t width, uint32_t height, const FrameRequest& request) {
  if (request.Fit == FrameFit::CropToFill || request.Fit == FrameFit::Stretch || width == 0) return request.MaxLines;
  if (request.Fit == FrameFit::PixelForPixel) return std::clamp<uint32_t>(height, 1, request.MaxLines);
  if (const uint32_t factor = WholeEnlargement(width, height, request)) return height * factor;
  // 64 bits keep the products below from overflowing. A 640 x 427 picture at a frame width of 320
  // needs 213.5 lines, and the added half divisor makes that 273920 / 1280 = 214.
  const uint64_t frameWidth = uint64_t{2} * request.PixelsPerLine;
  // Rounded to the nearest line, in whole numbers.
  const uint64_t lines = (2 * frameWidth * height + width) / (2 * uint64_t{width});
  // A very wide, flat picture would round to 0 lines, so it gets one.
  return static_cast<uint32_t>(std::clamp<uint64_t>(lines, 1, request.MaxLines));
}

unsigned FrameBuilder::EighthsWanted(uint32_t width, uint32_t height) {
  Lines_ = FrameLines(width, height, Request_);
  Placed_ = Request_.Fit == FrameFit::PixelForPixel || WholeEnlargement(width, height, Request_) != 0;
  // Placed pixels are copied one by one, so a reduced picture would lose detail: ask for all eight
  // eighths.
  if (width == 0 || height == 0 || Placed_) return 8;
  const double across = 2.0 * Request_.PixelsPerLine / width;
  const double down = double(Lines_) / height;
  const double scale =
      Request_.Fit == FrameFit::ScaleToFit ? std::min(across, down) : std::max(across, down);
  // A scale of s / 8 leaves two picture pixels per frame pixel when s is at least 16 times the
  // frame's scale. From 1600 x 1200 to 320 x 240 that is 3.2, rounded up to 4: the picture comes
  // 800 wide, 2.5 pixels for each frame pixel.
  return static_cast<unsigned>(std::clamp(std::ceil(16.0 * scale), 1.0, 8.0));
}

void FrameBuilder::Begin(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) throw Failure(FailureKind::InvalidGraphic, "The picture has no pixels");
  // Lines_ is still 0 only when EighthsWanted has not fixed the frame. Otherwise its choice
  // stands, as the size given here may be the reduced one.
  if (Lines_ == 0) {
    Lines_ = FrameLines(width, height, Request_);
    Placed_ = Request_.Fit == FrameFit::PixelForPixel || WholeEnlargement(width, height, Request_) != 0;
  }
  Width_ = width;
  const uint32_t frameWidth = 2 * Request_.PixelsPerLine;
  if (Request_.Fit == FrameFit::PixelForPixel) {
    const uint32_t across = Request_.Pixel == PixelShape::Wide ? 2 : 1;
    Placer_.emplace(PlacePixels(width, height, frameWidth, Lines_, across, 1, Request_.Gravity), width, height);
  } else if (Placed_) {
    // Placed_ may have been decided from another size, for which the factor here could be 0.
    // PlacePixels refuses a factor of 0.
    const uint32_t factor = std::max<uint32_t>(1, WholeEnlargement(width, height, Request_));
    Placer_.emplace(PlacePixels(width, height, frameWidth, Lines_, factor, factor, Request_.Gravity), width, height);
  } else {
    Resampler_.emplace(PlanFrame(width, height, frameWidth, Lines_, Request_.Fit, Request_.Gravity), width, height);
  }
  Linear_.resize(size_t{width} * 3);
  // The row methods read an empty Adjusted_ as "no adjustments", so it must stay empty here when
  // nothing changes.
  if (Request_.Adjustments.Changes()) Adjusted_.resize(size_t{width} * 3);
}

void FrameBuilder::Row(uint32_t y, const uint8_t* rgb) {
  if (!Adjusted_.empty()) {
    // The adjustment works in place and the caller's row is const, hence the copy.
    std::copy_n(rgb, Adjusted_.size(), Adjusted_.data());
    AdjustSrgbRow(Request_.Adjustments, Adjusted_.data(), Width_);
    rgb = Adjusted_.data();
  }
  const std::array<float, 256>& table = SrgbToLinearTable();
  for (size_t i = 0; i < Linear_.size(); ++i) Linear_[i] = table[rgb[i]];
  if (Placer_) Placer_->AddRow(y, Linear_.data());
  else Resampler_->AddRow(y, Linear_.data());
}

void FrameBuilder::RowRgba(uint32_t y, const uint8_t* rgba) {
  // Alpha is split off first, because the adjustment takes rows of three bytes per pixel.
  Colours_.resize(size_t{Width_} * 3);
  for (size_t x = 0; x < Width_; ++x)
    for (int c = 0; c < 3; ++c) Colours_[x * 3 + c] = rgba[x * 4 + c];
  const uint8_t* rgb = Colours_.data();
  if (!Adjusted_.empty()) {
    std::copy_n(rgb, Adjusted_.size(), Adjusted_.data());
    AdjustSrgbRow(Request_.Adjustments, Adjusted_.data(), Width_);
    rgb = Adjusted_.data();
  }
  const std::array<float, 256>& table = SrgbToLinearTable();
  for (size_t x = 0; x < Width_; ++x) {
    const float alpha = float(rgba[x * 4 + 3]) / 255.0f;
    for (int c = 0; c < 3; ++c) {
      // With alpha 51 the weight is 0.2: a fifth of the picture's light plus four fifths of the
      // background's.
      const float over = table[rgb[x * 3 + c]] * alpha;
      const float under = Request_.Background[size_t(c)] * (1.0f - alpha);
      Linear_[x * 3 + c] = over + under;
    }
  }
  if (Placer_) Placer_->AddRow(y, Linear_.data());
  else Resampler_->AddRow(y, Linear_.data());
}

void FrameBuilder::RowWide(uint32_t y, const uint16_t* rgba) {
  if (!Adjusted_.empty()) {
    Bytes_.resize(size_t{Width_} * 4);
    // Adding 32767 rounds to the nearest byte: 128 gives 0, 129 gives 1 and 65535 gives 255. Alpha
    // is rounded along with the colours.
    for (size_t i = 0; i < Bytes_.size(); ++i) Bytes_[i] = static_cast<uint8_t>((uint32_t{rgba[i]} * 255 + 32767) / 65535);
    return RowRgba(y, Bytes_.data());
  }
  const std::vector<float>& table = WideSrgbToLinearTable();
  for (size_t x = 0; x < Width_; ++x) {
    const float alpha = float(rgba[x * 4 + 3]) / 65535.0f;
    for (int c = 0; c < 3; ++c) {
      const float over = table[rgba[x * 4 + c]] * alpha;
      const float under = Request_.Background[size_t(c)] * (1.0f - alpha);
      Linear_[x * 3 + c] = over + under;
    }
  }
  if (Placer_) Placer_->AddRow(y, Linear_.data());
  else Resampler_->AddRow(y, Linear_.data());
}

FramedPicture FrameBuilder::Take() {
  if (Placer_) return Placer_->Take();
  // Neither worker exists when Begin never got as far as making one.
  if (!Resampler_) throw Failure(FailureKind::InvalidGraphic, "The picture has no pixels");
  return Resampler_->Take();
}

}  // namespace vexlume
