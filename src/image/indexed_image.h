// IndexedImage: a picture whose pixels are indices into its own palette, as the conversion sees it.
//
// Rows are numbered from 0 at the top. Pixels are kept as stored: one byte per pixel for 8 bits per
// pixel; two pixels per byte for 4 bits, the left one in bits 4-7. A picture of any other pixel size
// is loaded only far enough to know its size and pixel size. Loading may keep fewer pixels than the
// picture has (DecodeLimits), so that no input can make a run hold more than it can use. A truecolour
// colour map keeps its pixels' own colours instead (TrueColorPixels::OwnColors): a colour map needs
// more colours than a palette holds.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "color/palette.h"

namespace vexlume {

class FileSystem;
class ReadableFile;

enum class PixelFormat { Neither, FourBit, EightBit };

struct PaletteEntry {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  uint8_t Flags = 0;
  bool operator==(const PaletteEntry&) const = default;
};
using PaletteEntries = std::array<PaletteEntry, 256>;

// A colour as a ColorValue: red + green × 256 + blue × 65536.
constexpr ColorValue ColorOf(const PaletteEntry& entry) {
  return entry.Red | (entry.Green << 8) | (entry.Blue << 16);
}

// The colour that PixelColor gives outside the picture: equal to no palette colour.
inline constexpr ColorValue kOutsideColor = 0xFFFFFFFF;

// What the pixels of a truecolour PNG (colour types 2, 4 and 6) become, once drawn over white.
enum class TrueColorPixels {
  // Values into a palette of the picture's own colours when it has at most 256, numbered in the order
  // first met from the top left, row by row; otherwise into the default palette, by nearest colour.
  Indexed,
  // No palette: PixelColor gives each kept pixel's own colour.
  OwnColors,
};

struct DecodeLimits {
  static constexpr uint32_t kAll = std::numeric_limits<uint32_t>::max();
  // A picture wider or taller than these keeps its size and pixel size but no pixels at all: its
  // pixel data is neither read nor checked (HasPixels() is false).
  uint32_t MaxWidth = kAll;
  uint32_t MaxHeight = kAll;
  // Of a picture within the limits above, only columns below keepColumns and rows below keepRows
  // are kept; the rest is skipped or decoded and dropped.
  uint32_t KeepColumns = kAll;
  uint32_t KeepRows = kAll;
  TrueColorPixels TrueColor = TrueColorPixels::Indexed;
};

class IndexedImage {
 public:
  // A picture never loaded: 0 × 0, pixel format Neither.
  IndexedImage() = default;

  // A picture made from its parts (loaders, tests). `bitsPerPixel` is 4 or 8; `pixels` holds
  // `height` rows of the stored bytes of `width` pixels, each row ceil(width × bits / 8) bytes.
  static IndexedImage FromPixels(uint32_t width, uint32_t height, int bitsPerPixel,
                                 const std::vector<PaletteEntry>& palette, std::vector<uint8_t> pixels);
  // A picture of which only the top left keptWidth × keptHeight pixels are kept (`pixels` holds
  // those rows); outside them PixelColor gives kOutsideColor.
  static IndexedImage Cropped(uint32_t width, uint32_t height, int bitsPerPixel,
                              const std::vector<PaletteEntry>& palette, uint32_t keptWidth,
                              uint32_t keptHeight, std::vector<uint8_t> pixels);
  // A picture of 8 bits per pixel that keeps the top left keptWidth × keptHeight pixels as their own
  // colours (`colors`, rows from the top): PixelColor gives them; there is no palette and every pixel
  // value is 0.
  static IndexedImage WithOwnColors(uint32_t width, uint32_t height, uint32_t keptWidth, uint32_t keptHeight,
                                    std::vector<ColorValue> colors);
  // A picture of another pixel size, or one over the decode limits: size and pixel size only.
  static IndexedImage HeaderOnly(uint32_t width, uint32_t height, int bitsPerPixel,
                                 const std::vector<PaletteEntry>& palette);

  // Reads a BMP or PNG file. A file that cannot be opened fails with EFOpenError; a BMP that does not
  // hold together with EInvalidGraphic "Bitmap image is not valid"; a damaged or unsupported PNG with
  // EPngError and the decoder's message; a PNG that would need more memory or decoding than its kept
  // pixels can justify with EPictureTooLarge; an allocation that fails while a PNG is decoded with
  // EOutOfMemory. A PNG always gives 8 bits per pixel.
  void LoadBmp(FileSystem& files, const std::string& name, const DecodeLimits& limits = {});
  void LoadPng(FileSystem& files, const std::string& name, const DecodeLimits& limits = {});

  PixelFormat Format() const;
  int BitsPerPixel() const { return BitsPerPixel_; }
  uint32_t Width() const { return Width_; }
  uint32_t Height() const { return Height_; }
  // False for a picture loaded as its header alone.
  bool HasPixels() const { return HasPixels_; }
  // Entries 0 to PaletteSize() - 1 hold the picture's palette; the others are 0.
  const PaletteEntries& Entries() const { return Palette_; }
  unsigned PaletteSize() const { return PaletteSize_; }

  // The stored bytes of row y; only for rows that were kept.
  const uint8_t* PixelValueRow(uint32_t y) const { return Pixels_.data() + size_t{y} * Stride_; }
  // The colour of the pixel's palette entry (or its own colour), or kOutsideColor outside the kept
  // pixels.
  ColorValue PixelColor(int64_t x, int64_t y) const;
  // Keeps the columns below `width`, adds columns of the white fill on the right (white itself for a
  // picture of its own colours).
  void SetWidth(uint32_t width);
  // The pixel value that SetWidth fills added columns with: the lowest entry that is exactly
  // white, else the entry nearest to white.
  uint8_t WhiteIndex() const;

  uint32_t KeptWidth() const { return KeptWidth_; }
  uint32_t KeptHeight() const { return KeptHeight_; }
  uint8_t PixelValue(uint32_t x, uint32_t y) const;

 private:
  static size_t StrideFor(uint32_t width, int bitsPerPixel);

  uint32_t Width_ = 0;
  uint32_t Height_ = 0;
  int BitsPerPixel_ = 0;
  bool HasPixels_ = false;
  uint32_t KeptWidth_ = 0;
  uint32_t KeptHeight_ = 0;
  size_t Stride_ = 0;
  PaletteEntries Palette_{};
  unsigned PaletteSize_ = 0;
  std::vector<uint8_t> Pixels_;
  // Rows of KeptWidth_ colours, for a picture of its own colours.
  bool OwnColors_ = false;
  std::vector<ColorValue> Colors_;
};

// The decoders behind LoadBmp and LoadPng, on a file already open. ReadPng takes libpng's and zlib's
// memory from the system's heap.
IndexedImage ReadBmp(ReadableFile& file, const DecodeLimits& limits);
IndexedImage ReadPng(ReadableFile& file, const DecodeLimits& limits);

}  // namespace vexlume
