// The target palette and the nearest-colour search.
//
// Colours are ColorValue: red in bits 0-7, green in 8-15, blue in 16-23. A colour is matched in a
// luma/colour-difference space (Y, U, V) by the plain squared distance; the arithmetic is 80-bit
// extended precision with every step rounded as written, because ties between entries depend on it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vexlume {

class FileSystem;

using ColorValue = uint32_t;
using Palette = std::array<ColorValue, 256>;

// The built-in target palette: 16 ramps of 16 colours, grey first.
extern const Palette DefaultPalette;

struct YuvColor {
  double y;
  double u;
  double v;
};

YuvColor ColorToYuv(ColorValue color);

// Nearest-entry search over one palette. The entries' Y, U, V are computed once, when the matcher is
// made; that gives the same results as computing them on every call.
class ColorMatcher {
 public:
  explicit ColorMatcher(const Palette& palette);
  // The index of the nearest entry; among entries at equal distance the lowest index wins.
  uint8_t NearestPaletteIndex(ColorValue color) const;

 private:
  std::array<YuvColor, 256> entries_;
};

// Reads 256 records of red, green, blue from the file `name` into `target`. A file shorter than
// 768 bytes fails with "Read beyond end of file" at the first record it cannot read whole; the
// entries before it are replaced by then.
void LoadPaletteFile(FileSystem& files, const std::string& name, Palette& target);

// A target-palette index as the output stores it: bit 0 cleared.
constexpr uint8_t StoredIndex(uint8_t index) { return static_cast<uint8_t>(index & 254); }

}  // namespace vexlume
