#include "image/indexed_image.h"

#include <algorithm>
#include <utility>

#include "color/color_matching.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {
constexpr ColorValue kWhite = 0xFFFFFF;
}  // namespace

size_t IndexedImage::StrideFor(uint32_t width, int bitsPerPixel) {
  return (size_t{width} * static_cast<size_t>(bitsPerPixel) + 7) / 8;
}

IndexedImage IndexedImage::HeaderOnly(uint32_t width, uint32_t height, int bitsPerPixel,
                                      const std::vector<PaletteEntry>& palette) {
  IndexedImage image;
  image.Width_ = width;
  image.Height_ = height;
  image.BitsPerPixel_ = bitsPerPixel;
  image.PaletteSize_ = static_cast<unsigned>(std::min<size_t>(palette.size(), image.Palette_.size()));
  std::copy_n(palette.begin(), image.PaletteSize_, image.Palette_.begin());
  return image;
}

IndexedImage IndexedImage::Cropped(uint32_t width, uint32_t height, int bitsPerPixel,
                                   const std::vector<PaletteEntry>& palette, uint32_t keptWidth,
                                   uint32_t keptHeight, std::vector<uint8_t> pixels) {
  IndexedImage image = HeaderOnly(width, height, bitsPerPixel, palette);
  image.HasPixels_ = true;
  image.KeptWidth_ = std::min(keptWidth, width);
  image.KeptHeight_ = std::min(keptHeight, height);
  image.Stride_ = StrideFor(image.KeptWidth_, bitsPerPixel);
  image.Pixels_ = std::move(pixels);
  image.Pixels_.resize(image.Stride_ * image.KeptHeight_);
  return image;
}

IndexedImage IndexedImage::WithOwnColors(uint32_t width, uint32_t height, uint32_t keptWidth, uint32_t keptHeight,
                                         std::vector<ColorValue> colors) {
  IndexedImage image = Cropped(width, height, 8, {}, keptWidth, keptHeight, {});
  image.OwnColors_ = true;
  image.Colors_ = std::move(colors);
  image.Colors_.resize(size_t{image.KeptWidth_} * image.KeptHeight_, kOutsideColor);
  return image;
}

IndexedImage IndexedImage::FromPixels(uint32_t width, uint32_t height, int bitsPerPixel,
                                      const std::vector<PaletteEntry>& palette, std::vector<uint8_t> pixels) {
  return Cropped(width, height, bitsPerPixel, palette, width, height, std::move(pixels));
}

namespace {
// Opens, decodes and closes the picture file `name`. The decoders do not know the file's name; every
// failure that comes out of them gains it here.
IndexedImage LoadPicture(FileSystem& files, const std::string& name, const DecodeLimits& limits,
                         IndexedImage (*decode)(ReadableFile&, const DecodeLimits&)) {
  try {
    auto file = ReadWhole(files.OpenForReading(name, OpenFailure::CannotOpenFile), kWholeFileLimit);
    IndexedImage loaded = decode(*file, limits);
    file->Close();
    return loaded;
  } catch (const Failure& failure) {
    throw failure.NamingFile(name);
  }
}
}  // namespace

void IndexedImage::LoadBmp(FileSystem& files, const std::string& name, const DecodeLimits& limits) {
  *this = LoadPicture(files, name, limits, ReadBmp);
}

void IndexedImage::LoadPng(FileSystem& files, const std::string& name, const DecodeLimits& limits) {
  *this = LoadPicture(files, name, limits, ReadPng);
}

PixelFormat IndexedImage::Format() const {
  if (BitsPerPixel_ == 4) return PixelFormat::FourBit;
  if (BitsPerPixel_ == 8) return PixelFormat::EightBit;
  return PixelFormat::Neither;
}

uint8_t IndexedImage::PixelValue(uint32_t x, uint32_t y) const {
  const uint8_t* row = PixelValueRow(y);
  if (BitsPerPixel_ == 4) return (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
  return row[x];
}

ColorValue IndexedImage::PixelColor(int64_t x, int64_t y) const {
  if (!HasPixels_ || x < 0 || y < 0 || x >= KeptWidth_ || y >= KeptHeight_) return kOutsideColor;
  if (OwnColors_) return Colors_[static_cast<size_t>(y) * KeptWidth_ + static_cast<size_t>(x)];
  return ColorOf(Palette_[PixelValue(static_cast<uint32_t>(x), static_cast<uint32_t>(y))]);
}

uint8_t IndexedImage::WhiteIndex() const {
  for (unsigned i = 0; i < PaletteSize_; ++i)
    if (ColorOf(Palette_[i]) == kWhite) return static_cast<uint8_t>(i);
  if (PaletteSize_ == 0) return 0;
  Palette own{};
  for (unsigned i = 0; i < PaletteSize_; ++i) own[i] = ColorOf(Palette_[i]);
  // Entries past the palette must never win: repeat entry 0 there, which a lower index beats.
  for (unsigned i = PaletteSize_; i < own.size(); ++i) own[i] = own[0];
  return ColorMatcher(own).NearestPaletteIndex(kWhite);
}

void IndexedImage::SetWidth(uint32_t width) {
  const size_t newStride = StrideFor(width, BitsPerPixel_);
  // The width the pixels already have: nothing to copy.
  if (width == KeptWidth_ && newStride == Stride_) {
    Width_ = width;
    return;
  }
  const uint8_t fill = WhiteIndex();
  const uint32_t kept = std::min(KeptWidth_, width);
  std::vector<uint8_t> widened(newStride * KeptHeight_);
  for (uint32_t y = 0; y < KeptHeight_; ++y) {
    uint8_t* row = widened.data() + y * newStride;
    if (BitsPerPixel_ == 8) {
      std::copy_n(PixelValueRow(y), kept, row);
      std::fill(row + kept, row + width, fill);
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t value = x < kept ? PixelValue(x, y) : fill;
      row[x / 2] |= (x % 2 == 0) ? static_cast<uint8_t>(value << 4) : static_cast<uint8_t>(value & 0x0F);
    }
  }
  Pixels_ = std::move(widened);
  Stride_ = newStride;
  if (OwnColors_) {
    std::vector<ColorValue> colors(size_t{width} * KeptHeight_, kWhite);
    for (uint32_t y = 0; y < KeptHeight_; ++y)
      std::copy_n(Colors_.begin() + static_cast<std::ptrdiff_t>(size_t{y} * KeptWidth_), kept,
                  colors.begin() + static_cast<std::ptrdiff_t>(size_t{y} * width));
    Colors_ = std::move(colors);
  }
  Width_ = KeptWidth_ = width;
}

}  // namespace vexlume
