#include "image/true_color.h"

#include <unordered_map>

#include "color/color_matching.h"

namespace vexlume {
namespace {

constexpr size_t kOwnPaletteColors = 256;

PaletteEntry EntryOf(ColorValue color) {
  return PaletteEntry{static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                      static_cast<uint8_t>(color >> 16), 0};
}

IndexedColors InDefaultPalette(const std::vector<ColorValue>& colors) {
  IndexedColors indexed;
  for (const ColorValue color : DefaultPalette) indexed.Palette.push_back(EntryOf(color));
  indexed.Values.resize(colors.size());
  const ColorMatcher matcher(DefaultPalette);
  // Pictures repeat their colours a lot, and each search goes over the whole palette.
  std::unordered_map<ColorValue, uint8_t> nearest;
  for (size_t i = 0; i < colors.size(); ++i) {
    auto [found, added] = nearest.try_emplace(colors[i], 0);
    if (added) found->second = matcher.NearestPaletteIndex(colors[i]);
    indexed.Values[i] = found->second;
  }
  return indexed;
}

}  // namespace

IndexedColors IndexColors(const std::vector<ColorValue>& colors) {
  IndexedColors indexed;
  indexed.Values.resize(colors.size());
  std::unordered_map<ColorValue, uint8_t> numbers;
  for (size_t i = 0; i < colors.size(); ++i) {
    auto found = numbers.find(colors[i]);
    if (found == numbers.end()) {
      if (indexed.Palette.size() == kOwnPaletteColors) return InDefaultPalette(colors);
      found = numbers.emplace(colors[i], static_cast<uint8_t>(indexed.Palette.size())).first;
      indexed.Palette.push_back(EntryOf(colors[i]));
    }
    indexed.Values[i] = found->second;
  }
  return indexed;
}

}  // namespace vexlume
