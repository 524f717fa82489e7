// The screened nearest-colour search (NearestMatch) against the exhaustive one, in every form of the
// extended arithmetic this processor has: over every colour with the default palette, and over the
// palettes made to tie. The reference is the hardware form's exhaustive search where there is one
// (the forms' own comparison shows the software form's to find the same). Elsewhere every colour is
// checked against digests of the hardware form's results, and the tie palettes against the software
// form's exhaustive search.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <random>

#include "color/color_matching.h"
#include "color/palette.h"
#include "support/matching_palettes.h"

namespace vexlume {
namespace {

// One matcher of each form over the same palette.
class EveryForm {
 public:
  explicit EveryForm(const Palette& palette)
      : Software_(palette, ExtendedArithmetic::Software)
#if VEXLUME_HARDWARE_EXTENDED
        ,
        Hardware_(palette, ExtendedArithmetic::Hardware)
#endif
  {
  }

  const ColorMatcher& Software() const { return Software_; }

  // The search that NearestMatch must agree with in every form.
  PaletteMatch Reference(ColorValue color) const {
#if VEXLUME_HARDWARE_EXTENDED
    return Hardware_.ExhaustiveMatch(color);
#else
    return Software_.ExhaustiveMatch(color);
#endif
  }

  // Adds to `differences` the forms whose NearestMatch for `color` differs from `expected`, and
  // reports the first few as failures.
  void Check(ColorValue color, const PaletteMatch& expected, size_t& differences) const {
#if VEXLUME_HARDWARE_EXTENDED
    Compare("hardware", Hardware_.NearestMatch(color), expected, color, differences);
#endif
    Compare("software", Software_.NearestMatch(color), expected, color, differences);
  }

 private:
  static void Compare(const char* form, const PaletteMatch& found, const PaletteMatch& expected, ColorValue color,
                      size_t& differences) {
    if (found.Index == expected.Index &&
        std::bit_cast<uint64_t>(found.Distance) == std::bit_cast<uint64_t>(expected.Distance))
      return;
    if (++differences <= 5)
      ADD_FAILURE() << std::hex << color << std::dec << " in the " << form << " form: " << int{found.Index} << " at "
                    << found.Distance << ", exhaustively " << int{expected.Index} << " at " << expected.Distance;
  }

  ColorMatcher Software_;
#if VEXLUME_HARDWARE_EXTENDED
  ColorMatcher Hardware_;
#endif
};

// FNV-1a over the index and the distance's bits of each match, in the order they are added.
class MatchDigest {
 public:
  void Add(const PaletteMatch& match) {
    Mix(match.Index);
    const uint64_t bits = std::bit_cast<uint64_t>(match.Distance);
    for (int shift = 0; shift < 64; shift += 8) Mix((bits >> shift) & 0xFF);
  }
  uint64_t Value() const { return Value_; }

 private:
  void Mix(uint64_t byte) { Value_ = (Value_ ^ byte) * 0x100000001B3; }
  uint64_t Value_ = 0xCBF29CE484222325;
};

// Every colour, in slices that run side by side.
constexpr uint32_t kSlices = 32;
constexpr uint32_t kSlice = (1u << 24) / kSlices;

// Digests of what the exhaustive search finds over each slice with the default palette, colour by
// colour: worked out by the hardware form, which checks them again on every run. A processor without
// it checks its NearestMatch against them, as the software form's exhaustive search over every
// colour would take many times longer (under emulation, minutes).
constexpr std::array<uint64_t, kSlices> kExhaustiveDigests = {
    0xDDB073D98D592615, 0x85295A03594CB1B6, 0xD905F6C89A132501, 0x62E6D92A90902A15,
    0xF5936E53C2CB7063, 0x59C3AA2819E84018, 0xC226F3F0F5D79C03, 0x3B33FAEC2E02E6BA,
    0x934C30325407E9B9, 0xB5179AF78D94BED2, 0x70E8E5ACC2407946, 0x9045CB93870AD561,
    0x46BA245344B54FD8, 0x505C6517D5095044, 0x6610F168BCAB7EA7, 0x6320C52D4BED48ED,
    0x3062824AAF5A55AF, 0x8B040994C965A371, 0x7C9BCA71A1B204F8, 0xC933EE25D703E803,
    0x046445F3443B3C92, 0xBCFAFB0A30FEB256, 0xEB2D5DA0D5AE7414, 0x06EF8AE60B8E69B7,
    0x3CBEE0102FF8C833, 0x53BBB1440B1F29B4, 0xE42179B4D099FE9A, 0x9DC27AFE013D836C,
    0x75FF6681BFB6C251, 0xC63F1B02173DB101, 0xAEF30FE47E19FE78, 0x80CDE2F8B62C9642,
};

class NearestMatchOverEveryColour : public testing::TestWithParam<uint32_t> {};

TEST_P(NearestMatchOverEveryColour, FindsWhatTheExhaustiveSearchFinds) {
  const EveryForm forms(DefaultPalette);
  const ColorValue first = GetParam() * kSlice, last = first + kSlice;
  MatchDigest digest;
#if VEXLUME_HARDWARE_EXTENDED
  size_t differences = 0;
  for (ColorValue color = first; color < last; ++color) {
    const PaletteMatch expected = forms.Reference(color);
    forms.Check(color, expected, differences);
    digest.Add(expected);
  }
  EXPECT_EQ(differences, 0u);
  EXPECT_EQ(digest.Value(), kExhaustiveDigests[GetParam()]) << std::hex << "the exhaustive search found otherwise: 0x"
                                                           << digest.Value();
#else
  for (ColorValue color = first; color < last; ++color) digest.Add(forms.Software().NearestMatch(color));
  if (digest.Value() == kExhaustiveDigests[GetParam()]) return;
  // Only now the slow search, to name the colours.
  size_t differences = 0;
  for (ColorValue color = first; color < last; ++color) forms.Check(color, forms.Reference(color), differences);
  ADD_FAILURE() << "NearestMatch differs from the hardware form's exhaustive search; from this processor's in "
                << differences << " colours";
#endif
}

INSTANTIATE_TEST_SUITE_P(DefaultPalette, NearestMatchOverEveryColour, testing::Range(0u, kSlices));

class NearestMatchOverTiePalettes : public testing::TestWithParam<test::MatchingCase> {};

TEST_P(NearestMatchOverTiePalettes, FindsWhatTheExhaustiveSearchFinds) {
  std::mt19937 random(GetParam().Seed);
  const test::MatchingPalette made = GetParam().Make(random);
  const EveryForm forms(made.Palette);
  size_t differences = 0;
  for (int n = 0; n < test::kSearchesPerPalette; ++n) {
    const ColorValue color = test::SearchColor(random, made, n);
    forms.Check(color, forms.Reference(color), differences);
  }
  EXPECT_EQ(differences, 0u);
}

INSTANTIATE_TEST_SUITE_P(Palettes, NearestMatchOverTiePalettes, testing::ValuesIn(test::MatchingCases()),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace vexlume
