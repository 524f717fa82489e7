// The screened nearest-colour search (NearestMatch) against the exhaustive one, in every form of the
// extended arithmetic this processor has: over every colour with the default palette, and over the
// palettes made to tie. The reference is the hardware form's exhaustive search where there is one
// (the forms' own comparison shows the software form's to find the same), else the software form's.
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "bmp8bit/palette.h"
#include "support/matching_palettes.h"

namespace vexlume {
namespace {

// One matcher of each form over the same palette.
class EveryForm {
 public:
  explicit EveryForm(const Palette& palette)
      : software_(palette, ExtendedArithmetic::Software)
#if VEXLUME_HARDWARE_EXTENDED
        ,
        hardware_(palette, ExtendedArithmetic::Hardware)
#endif
  {
  }

  // Adds to `differences` the forms whose NearestMatch differs from the reference for `color`, and
  // reports the first few as failures.
  void Check(ColorValue color, size_t& differences) const {
#if VEXLUME_HARDWARE_EXTENDED
    const PaletteMatch expected = hardware_.ExhaustiveMatch(color);
    Compare("hardware", hardware_.NearestMatch(color), expected, color, differences);
#else
    const PaletteMatch expected = software_.ExhaustiveMatch(color);
#endif
    Compare("software", software_.NearestMatch(color), expected, color, differences);
  }

 private:
  static void Compare(const char* form, const PaletteMatch& found, const PaletteMatch& expected, ColorValue color,
                      size_t& differences) {
    if (found.index == expected.index &&
        std::bit_cast<uint64_t>(found.distance) == std::bit_cast<uint64_t>(expected.distance))
      return;
    if (++differences <= 5)
      ADD_FAILURE() << std::hex << color << std::dec << " in the " << form << " form: " << int{found.index} << " at "
                    << found.distance << ", exhaustively " << int{expected.index} << " at " << expected.distance;
  }

  ColorMatcher software_;
#if VEXLUME_HARDWARE_EXTENDED
  ColorMatcher hardware_;
#endif
};

// Every colour, in slices that run side by side.
constexpr uint32_t kSlices = 32;

class NearestMatchOverEveryColour : public testing::TestWithParam<uint32_t> {};

TEST_P(NearestMatchOverEveryColour, FindsWhatTheExhaustiveSearchFinds) {
  constexpr uint32_t kSlice = (1u << 24) / kSlices;
  const EveryForm forms(DefaultPalette);
  size_t differences = 0;
  for (ColorValue color = GetParam() * kSlice; color < (GetParam() + 1) * kSlice; ++color)
    forms.Check(color, differences);
  EXPECT_EQ(differences, 0u);
}

INSTANTIATE_TEST_SUITE_P(DefaultPalette, NearestMatchOverEveryColour, testing::Range(0u, kSlices));

class NearestMatchOverTiePalettes : public testing::TestWithParam<test::MatchingCase> {};

TEST_P(NearestMatchOverTiePalettes, FindsWhatTheExhaustiveSearchFinds) {
  std::mt19937 random(GetParam().seed);
  const test::MatchingPalette made = GetParam().make(random);
  const EveryForm forms(made.palette);
  size_t differences = 0;
  for (int n = 0; n < test::kSearchesPerPalette; ++n) forms.Check(test::SearchColor(random, made, n), differences);
  EXPECT_EQ(differences, 0u);
}

INSTANTIATE_TEST_SUITE_P(Palettes, NearestMatchOverTiePalettes, testing::ValuesIn(test::MatchingCases()),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace vexlume
