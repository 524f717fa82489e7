#include "support/matching_palettes.h"

#include <algorithm>
#include <ostream>

namespace vexlume::test {
namespace {

ColorValue Clamped(int r, int g, int b) {
  auto channel = [](int c) { return static_cast<ColorValue>(std::clamp(c, 0, 255)); };
  return channel(r) | channel(g) << 8 | channel(b) << 16;
}

int Channel(ColorValue color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

MatchingPalette DefaultWithItsEntries(std::mt19937&) {
  MatchingPalette made{DefaultPalette, {}};
  // Midway between the neighbours of each ramp: 7A7A7A ties entries 5 and 6.
  for (size_t i = 0; i + 1 < 256; ++i) {
    const ColorValue a = DefaultPalette[i], b = DefaultPalette[i + 1];
    made.NearColors.push_back(Clamped((Channel(a, 0) + Channel(b, 0)) / 2, (Channel(a, 8) + Channel(b, 8)) / 2,
                                      (Channel(a, 16) + Channel(b, 16)) / 2));
  }
  return made;
}

MatchingPalette Uniform(std::mt19937& random) {
  MatchingPalette made;
  for (auto& entry : made.Palette) entry = random() & 0xFFFFFF;
  made.NearColors.assign(made.Palette.begin(), made.Palette.end());
  return made;
}

// Pairs of entries on either side of a colour, by the same offset: equally far in exact arithmetic,
// so only the rounding tells them apart, if anything does.
MatchingPalette SymmetricPairs(std::mt19937& random) {
  MatchingPalette made;
  std::uniform_int_distribution<int> centre(24, 231), offset(-24, 24);
  for (size_t i = 0; i < 256; i += 2) {
    const int r = centre(random), g = centre(random), b = centre(random);
    int dr = offset(random), dg = offset(random), db = offset(random);
    if (dr == 0 && dg == 0 && db == 0) dr = 1;
    // Every fourth pair differs in grey only, like neighbouring entries of a grey ramp.
    if (i % 8 == 0) dg = db = dr;
    made.Palette[i] = Clamped(r + dr, g + dg, b + db);
    made.Palette[i + 1] = Clamped(r - dr, g - dg, b - db);
    made.NearColors.push_back(Clamped(r, g, b));
  }
  return made;
}

// Few colours, each several times over: every search ties, and the first of the copies must win.
MatchingPalette Duplicates(std::mt19937& random) {
  MatchingPalette made;
  std::vector<ColorValue> colors(48);
  for (auto& color : colors) color = random() & 0xFFFFFF;
  for (auto& entry : made.Palette) entry = colors[random() % colors.size()];
  made.NearColors = colors;
  return made;
}

// Entries one unit apart in one channel, and the colours on and between them.
MatchingPalette OneUnitApart(std::mt19937& random) {
  MatchingPalette made;
  for (size_t i = 0; i < 256; i += 2) {
    const ColorValue color = random() & 0xFEFEFE;
    const int shift = 8 * static_cast<int>(random() % 3);
    made.Palette[i] = color;
    made.Palette[i + 1] = color + (1u << shift);
    made.NearColors.push_back(color);
    made.NearColors.push_back(color + (1u << shift));
  }
  return made;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const MatchingCase& c) { return out << c.Name; }

std::vector<MatchingCase> MatchingCases() {
  return {{"Default", DefaultWithItsEntries, 1, 100},   {"Uniform1", Uniform, 2, 0},
          {"Uniform2", Uniform, 3, 0},                  {"Uniform3", Uniform, 4, 0},
          {"SymmetricPairs1", SymmetricPairs, 5, 20},   {"SymmetricPairs2", SymmetricPairs, 6, 20},
          {"Duplicates", Duplicates, 7, 900},           {"OneUnitApart", OneUnitApart, 8, 0}};
}

ColorValue SearchColor(std::mt19937& random, const MatchingPalette& made, int n) {
  ColorValue color = random() & 0xFFFFFF;
  if (n & 1) {
    color = made.NearColors[random() % made.NearColors.size()];
    const int shift = 8 * static_cast<int>(random() % 3);
    switch (random() % 4) {
      case 0: if (Channel(color, shift) < 255) color += 1u << shift; break;
      case 1: if (Channel(color, shift) > 0) color -= 1u << shift; break;
      default: break;
    }
  }
  return color;
}

}  // namespace vexlume::test
