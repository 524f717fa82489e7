// The target palette: 256 colours whose numbers the output stores.
//
// Colours are ColorValue: red in bits 0-7, green in 8-15, blue in 16-23.
#pragma once

#include <array>
#include <cstdint>

namespace vexlume {

using ColorValue = uint32_t;
using Palette = std::array<ColorValue, 256>;

// The built-in target palette: 16 ramps of 16 colours, grey first.
extern const Palette DefaultPalette;

// A target-palette index as the output stores it: bit 0 cleared.
constexpr uint8_t StoredIndex(uint8_t index) { return static_cast<uint8_t>(index & 254); }

}  // namespace vexlume
