// Palettes made for the tests of the nearest-colour search, where entries tie or nearly tie, and the
// colours to search them for. The comparison of the two forms of the extended arithmetic and the
// comparison of the screened search with the exhaustive one run the same cases.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <random>
#include <vector>

#include "color/palette.h"

namespace vexlume::test {

// A palette to search, and colours near which its searches are close or tied.
struct MatchingPalette {
  vexlume::Palette Palette{};
  std::vector<ColorValue> NearColors;
};

using PaletteMaker = MatchingPalette (*)(std::mt19937&);

struct MatchingCase {
  const char* Name;
  PaletteMaker Make;
  uint32_t Seed;
  // At least this many of every 1000 searches tie, so that the palette tests what it is for.
  unsigned TiesPerThousand;
};

std::ostream& operator<<(std::ostream& out, const MatchingCase& c);

// The default palette with the colours midway between its neighbouring entries; random palettes;
// pairs of entries either side of a colour; few colours each many times over; entries one unit
// apart.
std::vector<MatchingCase> MatchingCases();

inline constexpr int kSearchesPerPalette = 1 << 17;

// Search `n` of a series over `made`: a random colour when n is even, else one of its near colours
// or one unit from it in one channel.
ColorValue SearchColor(std::mt19937& random, const MatchingPalette& made, int n);

}  // namespace vexlume::test
