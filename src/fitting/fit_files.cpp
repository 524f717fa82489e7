#include "fitting/fit_files.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "convert/conversion.h"
#include "image/image.h"

namespace vexlume {
namespace {

// The colour map's columns, for each register in turn (vexlume's rotation 0: register r takes column
// (r + 4) mod 5).
constexpr uint32_t kColumnOfRegister[kRegisterCount] = {4, 0, 1, 2, 3};

IndexedImage IndexedPicture(uint32_t width, uint32_t height, const Palette& palette,
                            const std::function<uint8_t(uint32_t x, uint32_t y)>& colorAt) {
  std::vector<PaletteEntry> entries(palette.size());
  for (size_t i = 0; i < palette.size(); ++i)
    entries[i] = {static_cast<uint8_t>(palette[i]), static_cast<uint8_t>(palette[i] >> 8),
                  static_cast<uint8_t>(palette[i] >> 16), 0};
  std::vector<uint8_t> pixels(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) pixels[size_t{y} * width + x] = colorAt(x, y);
  return IndexedImage::FromPixels(width, height, 8, entries, std::move(pixels));
}

// Converts the picture (and map) as vexlume would, with the target palette.
FitFiles Convert(FitFiles fit, const Palette& palette, PixelDepth depth) {
  ConversionModes modes;
  modes.OneBitMode = depth == PixelDepth::OneBit;
  modes.ColorMapMode = fit.Map.Width() != 0;
  TargetColors target;
  target.TargetPalette = palette;
  target.Matcher.emplace(palette);
  ConvertedPicture converted = ConvertPictures(fit.Picture, fit.Map, modes, target);
  fit.Files = std::move(converted.Files);
  fit.Report = ReportLines(fit.Files.LineBytes, fit.Files.Lines);
  fit.Shown = RenderDisplay(fit.Files, depth);
  return fit;
}

}  // namespace

FitFiles ConvertLayout(const DisplayLayout& layout, const FitTarget& target, RegisterMode mode) {
  FitFiles fit;
  fit.Picture = IndexedPicture(layout.PixelsPerLine, layout.Lines, target.Palette,
                               [&](uint32_t x, uint32_t y) { return ShownIndex(layout, x, y); });
  const uint32_t columns = mode == RegisterMode::Five ? kRegisterCount : kValueCount;
  fit.Map = IndexedPicture(columns, layout.Lines, target.Palette, [&](uint32_t column, uint32_t y) {
    const auto& registers = layout.Registers[y];
    if (mode == RegisterMode::Four) return registers[column];
    for (uint32_t r = 0; r < kRegisterCount; ++r)
      if (kColumnOfRegister[r] == column) return registers[r];
    return registers[0];
  });
  return Convert(std::move(fit), target.Palette, PixelDepth::TwoBits);
}

FitFiles ConvertOneBit(const OneBitLayout& layout, const FitTarget& target) {
  // A pixel of value 1 reaches the file as a 1 and shows colour byte 2 (entry 15); 0 shows byte 3
  // (entry 0). The picture's own palette shows the same two colours.
  Palette twoColors = target.Palette;
  twoColors[0] = target.Palette[kOneBitOffEntry];
  twoColors[1] = target.Palette[kOneBitOnEntry];
  FitFiles fit;
  fit.Picture = IndexedPicture(layout.Width, layout.Lines, twoColors,
                               [&](uint32_t x, uint32_t y) { return layout.Bits[size_t{y} * layout.Width + x]; });
  return Convert(std::move(fit), target.Palette, PixelDepth::OneBit);
}

std::vector<uint8_t> IndexedPngBytes(const std::string& name, const IndexedImage& picture) {
  Palette palette{};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = ColorOf(picture.Entries()[i]);
  return EncodeIndexedPng(name, picture.Width(), picture.Height(), palette, [&](uint32_t y, uint8_t* row) {
    std::copy_n(picture.PixelValueRow(y), picture.Width(), row);
  });
}

}  // namespace vexlume
