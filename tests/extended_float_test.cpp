// The software extended arithmetic, and the two forms of the colour matching against each other.
//
// The cases with known results run on every processor. Where long double is the x87 format, every
// case is also checked against it, and the software form of the matching is compared with the
// hardware form over every colour and over a million searches.
#include "color/extended_float.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "color/color_matching.h"
#include "color/palette.h"
#include "support/matching_palettes.h"

namespace vexlume {
namespace {

using extended::FromDouble;
using extended::FromInteger;
using extended::Negate;
using extended::ToDouble;

// The value is significand * 2^(exponent - 63), with the leading one stored as the top bit:
// E(0xC000000000000000, 0) is 1.5. Nothing is normalised here, so the caller must give a
// significand with its top bit set.
constexpr ExtendedFloat E(uint64_t significand, int32_t exponent, bool negative = false) {
  return {significand, exponent, negative};
}
// Zero has no leading one, so it is marked by an exponent of its own and cannot be built with E.
// The sign is kept because several results below depend on it.
constexpr ExtendedFloat Z(bool negative) { return {0, ExtendedFloat::kZeroExponent, negative}; }

// Comparing bits tells 0.0 from -0.0, which == does not, and shows a difference in the last place.
uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }

#if VEXLUME_HARDWARE_EXTENDED
// Takes apart the x87 layout: eight bytes of significand with an explicit leading one, then two
// bytes with the sign above a 15-bit exponent biased by 16383. So 1.0L, stored with exponent
// 0x3FFF, becomes exponent 0. Meant for zeros and normal values.
ExtendedFloat FromLongDouble(long double value) {
  uint64_t significand;
  uint16_t signAndExponent;
  std::memcpy(&significand, &value, sizeof significand);
  std::memcpy(&signAndExponent, reinterpret_cast<const char*>(&value) + 8, sizeof signAndExponent);
  const bool negative = signAndExponent >> 15;
  // A stored zero has exponent field 0, which would otherwise come out as -16383 and not compare
  // equal to Z.
  if (significand == 0) return Z(negative);
  return E(significand, (signAndExponent & 0x7FFF) - 16383, negative);
}

// The reverse of FromLongDouble. The exponent must lie in the normal range of the format, as the
// mask would wrap a larger one without notice.
long double ToLongDouble(const ExtendedFloat& value) {
  long double result = 0;
  const uint16_t signAndExponent = static_cast<uint16_t>(
      (value.Negative ? 0x8000 : 0) | (value.IsZero() ? 0 : (value.Exponent + 16383) & 0x7FFF));
  std::memcpy(&result, &value.Significand, sizeof value.Significand);
  std::memcpy(reinterpret_cast<char*>(&result) + 8, &signAndExponent, sizeof signAndExponent);
  return result;
}
#endif

// AddMagnitudes is the sum of two values of equal signs.
enum class Op { Multiply, Add, AddMagnitudes, Subtract, Square };

// Square ignores B, and its cases pass Z(false) there. Name becomes part of the test's name, so it
// has to be unique within its group and made of letters, digits or underscores.
struct ArithmeticCase {
  const char* Name;
  vexlume::Op Op;
  ExtendedFloat A;
  ExtendedFloat B;
  ExtendedFloat Expected;
};

// PrintToStringParamName builds the test name from this output.
std::ostream& operator<<(std::ostream& out, const ArithmeticCase& c) { return out << c.Name; }

ExtendedFloat Software(Op op, const ExtendedFloat& a, const ExtendedFloat& b) {
  switch (op) {
    case Op::Multiply: return extended::Multiply(a, b);
    case Op::Add: return extended::Add(a, b);
    case Op::AddMagnitudes: return extended::AddMagnitudes(a, b);
    case Op::Subtract: return extended::Subtract(a, b);
    case Op::Square: return extended::Square(a);
  }
  return {};
}

#if VEXLUME_HARDWARE_EXTENDED
// The processor has one addition, so Add and AddMagnitudes are both checked against x + y. Ties go
// to even here because that is the default rounding mode.
ExtendedFloat Hardware(Op op, const ExtendedFloat& a, const ExtendedFloat& b) {
  const long double x = ToLongDouble(a);
  const long double y = ToLongDouble(b);
  switch (op) {
    case Op::Multiply: return FromLongDouble(x * y);
    case Op::Add:
    case Op::AddMagnitudes: return FromLongDouble(x + y);
    case Op::Subtract: return FromLongDouble(x - y);
    case Op::Square: return FromLongDouble(x * x);
  }
  return {};
}
#endif

class Arithmetic : public testing::TestWithParam<ArithmeticCase> {};

// The second check tests the table itself, so a wrong expected value is told apart from wrong
// software arithmetic. In the first Multiply case, 1.5 times one plus a unit in the last place is
// 1.5 plus one and a half units: a tie between 0xC000000000000001 and 0xC000000000000002, which
// goes to the even one.
TEST_P(Arithmetic, RoundsToNearestEven) {
  const ArithmeticCase& c = GetParam();
  EXPECT_EQ(Software(c.Op, c.A, c.B), c.Expected);
#if VEXLUME_HARDWARE_EXTENDED
  EXPECT_EQ(Hardware(c.Op, c.A, c.B), c.Expected) << "the expected value is not what long double gives";
#endif
}

// One is E(0x8000000000000000, 0); its extended neighbours are 2^-63 above and 2^-64 below.
INSTANTIATE_TEST_SUITE_P(
    Multiply, Arithmetic,
    testing::Values(
        ArithmeticCase{"TieKeptOddRoundsUp", Op::Multiply, E(0x8000000000000001, 0), E(0xC000000000000000, 0),
                       E(0xC000000000000002, 0)},
        ArithmeticCase{"TieKeptEvenStays", Op::Multiply, E(0x8000000000000003, 0), E(0xC000000000000000, 0),
                       E(0xC000000000000004, 0)},
        ArithmeticCase{"AllOnesBelowHalf", Op::Multiply, E(0xFFFFFFFFFFFFFFFF, 0), E(0xFFFFFFFFFFFFFFFF, 0),
                       E(0xFFFFFFFFFFFFFFFE, 1)},
        ArithmeticCase{"NegativeByWeight", Op::Multiply, E(0xFF00000000000000, 7, true), extended::kRedWeight,
                       E(0x987D70A3D70A3D70, 6, true)},
        ArithmeticCase{"ZeroByNegative", Op::Multiply, Z(false), E(0xC000000000000000, 0, true), Z(true)}),
    testing::PrintToStringParamName());

// Next to one, the last place is worth 2^-63, so an operand of 2^-64 is exactly half of it and
// makes a tie. Any bit below that half must break the tie upwards, even one that alignment shifts
// far out. When the kept bits are all ones, rounding up overflows them: the significand becomes
// 0x8000000000000000 and the exponent rises by one.
INSTANTIATE_TEST_SUITE_P(
    Add, Arithmetic,
    testing::Values(
        ArithmeticCase{"TieKeptEvenStays", Op::Add, E(0x8000000000000000, 0), E(0x8000000000000000, -64),
                       E(0x8000000000000000, 0)},
        ArithmeticCase{"TieKeptOddRoundsUp", Op::Add, E(0x8000000000000001, 0), E(0x8000000000000000, -64),
                       E(0x8000000000000002, 0)},
        ArithmeticCase{"StickyAboveHalfRoundsUp", Op::Add, E(0x8000000000000000, 0), E(0x8000000000000080, -64),
                       E(0x8000000000000001, 0)},
        ArithmeticCase{"BitsShiftedOutBreakTheTie", Op::Add, E(0x8000000000000000, 0), E(0x8000000000000001, -64),
                       E(0x8000000000000001, 0)},
        ArithmeticCase{"JustBelowHalfRoundsDown", Op::Add, E(0x8000000000000000, 0), E(0xFFFFFFFFFFFFFFFF, -65),
                       E(0x8000000000000000, 0)},
        ArithmeticCase{"TieCarriesIntoTheExponent", Op::Add, E(0xFFFFFFFFFFFFFFFF, 0), E(0x8000000000000000, -64),
                       E(0x8000000000000000, 1)},
        ArithmeticCase{"FarSmallerOperandIsOnlySticky", Op::Add, E(0x8000000000000000, 0),
                       E(0x8000000000000000, -200), E(0x8000000000000000, 0)},
        ArithmeticCase{"CarryOfEqualValues", Op::Add, E(0x8000000000000000, 0), E(0x8000000000000000, 0),
                       E(0x8000000000000000, 1)},
        ArithmeticCase{"OppositeSignsCancelToPlusZero", Op::Add, E(0xC000000000000000, 3),
                       E(0xC000000000000000, 3, true), Z(false)},
        ArithmeticCase{"NegativeLarger", Op::Add, E(0xC000000000000000, -2), E(0x8000000000000000, 0, true),
                       E(0xA000000000000000, -1, true)},
        ArithmeticCase{"ZeroAndValue", Op::Add, Z(true), E(0x9000000000000000, -30, true),
                       E(0x9000000000000000, -30, true)},
        ArithmeticCase{"NegativeZeros", Op::Add, Z(true), Z(true), Z(true)},
        ArithmeticCase{"ZerosOfBothSigns", Op::Add, Z(false), Z(true), Z(false)}),
    testing::PrintToStringParamName());

// Both operands have the same sign in each case, as the operation requires, so nothing cancels.
// The smaller may come first, so the function has to order them itself: 0.125 + 1 gives 1.125,
// whose significand is 0x9000000000000000.
INSTANTIATE_TEST_SUITE_P(
    AddMagnitudes, Arithmetic,
    testing::Values(
        ArithmeticCase{"TieKeptEvenStays", Op::AddMagnitudes, E(0x8000000000000000, 0), E(0x8000000000000000, -64),
                       E(0x8000000000000000, 0)},
        ArithmeticCase{"BitsShiftedOutBreakTheTie", Op::AddMagnitudes, E(0x8000000000000000, 0),
                       E(0x8000000000000001, -64), E(0x8000000000000001, 0)},
        ArithmeticCase{"TieCarriesIntoTheExponent", Op::AddMagnitudes, E(0xFFFFFFFFFFFFFFFF, 0),
                       E(0x8000000000000000, -64), E(0x8000000000000000, 1)},
        ArithmeticCase{"SmallerFirst", Op::AddMagnitudes, E(0x8000000000000000, -3), E(0x8000000000000000, 0),
                       E(0x9000000000000000, 0)},
        ArithmeticCase{"Negatives", Op::AddMagnitudes, E(0xC000000000000000, 2, true), E(0xC000000000000000, 2, true),
                       E(0xC000000000000000, 3, true)},
        ArithmeticCase{"ZeroAndValue", Op::AddMagnitudes, Z(false), E(0x9000000000000000, -30),
                       E(0x9000000000000000, -30)},
        ArithmeticCase{"Zeros", Op::AddMagnitudes, Z(false), Z(false), Z(false)}),
    testing::PrintToStringParamName());

// Just below one the last place is worth 2^-64, so here half of it is 2^-65. Taking exactly that
// from one leaves a tie between one and the all-ones value beneath it, and one is even. Taking
// slightly more must give the all-ones value, so bits shifted out have to take part in the borrow.
// OfNegatives is -40 + 0.234375 = -39.765625, with the lowest bit of the second operand rounded
// away.
INSTANTIATE_TEST_SUITE_P(
    Subtract, Arithmetic,
    testing::Values(
        ArithmeticCase{"CancellationIsExact", Op::Subtract, E(0x8000000000000001, 0), E(0x8000000000000000, 0),
                       E(0x8000000000000000, -63)},
        ArithmeticCase{"NeighbouringDoubles", Op::Subtract, E(0xC800000000000000, 7), E(0xC800000000000800, 7),
                       E(0x8000000000000000, -45, true)},
        ArithmeticCase{"TieWithBorrowGoesToEven", Op::Subtract, E(0x8000000000000000, 0),
                       E(0x8000000000000000, -65), E(0x8000000000000000, 0)},
        ArithmeticCase{"StickyBorrowRoundsDown", Op::Subtract, E(0x8000000000000000, 0),
                       E(0x8000000010000000, -65), E(0xFFFFFFFFFFFFFFFF, -1)},
        ArithmeticCase{"BitsShiftedOutBreakTheTie", Op::Subtract, E(0x8000000000000000, 0),
                       E(0x8000000000000001, -65), E(0xFFFFFFFFFFFFFFFF, -1)},
        ArithmeticCase{"FarSmallerOperandIsOnlySticky", Op::Subtract, E(0x8000000000000000, 0),
                       E(0x8000000000000000, -200), E(0x8000000000000000, 0)},
        ArithmeticCase{"SmallerMinusLarger", Op::Subtract, E(0x8000000000000000, -2), E(0x8000000000000000, 0),
                       E(0xC000000000000000, -1, true)},
        ArithmeticCase{"OfNegatives", Op::Subtract, E(0xA000000000000000, 5, true), E(0xF000000000000001, -3, true),
                       E(0x9F10000000000000, 5, true)},
        ArithmeticCase{"EqualNegativesToPlusZero", Op::Subtract, E(0xA000000000000000, 5, true),
                       E(0xA000000000000000, 5, true), Z(false)}),
    testing::PrintToStringParamName());

// The sign is dropped, even for zero: -3 gives 9, which is 1.125 * 2^3. In AllOnes the product of
// the significands reaches 2 or more, so the exponent is not just doubled from -10 to -20 but ends
// at -19.
INSTANTIATE_TEST_SUITE_P(
    Square, Arithmetic,
    testing::Values(ArithmeticCase{"StickyBelowHalf", Op::Square, E(0x8000000000000001, 0), Z(false),
                                   E(0x8000000000000002, 0)},
                    ArithmeticCase{"OfANegative", Op::Square, E(0xC000000000000000, 1, true), Z(false),
                                   E(0x9000000000000000, 3)},
                    ArithmeticCase{"AllOnes", Op::Square, E(0xFFFFFFFFFFFFFFFF, -10), Z(false),
                                   E(0xFFFFFFFFFFFFFFFE, -19)},
                    ArithmeticCase{"OfNegativeZero", Op::Square, Z(true), Z(false), Z(false)}),
    testing::PrintToStringParamName());

struct ToDoubleCase {
  const char* Name;
  ExtendedFloat Value;
  double Expected;
};

std::ostream& operator<<(std::ostream& out, const ToDoubleCase& c) { return out << c.Name; }

class RoundingToDouble : public testing::TestWithParam<ToDoubleCase> {};

// One unit of the double is 0x800 in the significand. In 0x8000000000000C00 the kept part is
// therefore odd with exactly half left over, and it rounds up to two units above one. Rounding has
// to see all the dropped bits at once: 0x401 lies just above half and rounds up, 0x3FF just below
// and rounds down.
TEST_P(RoundingToDouble, RoundsOnceToNearestEven) {
  const ToDoubleCase& c = GetParam();
  EXPECT_EQ(Bits(ToDouble(c.Value)), Bits(c.Expected)) << ToDouble(c.Value);
#if VEXLUME_HARDWARE_EXTENDED
  EXPECT_EQ(Bits(static_cast<double>(ToLongDouble(c.Value))), Bits(c.Expected));
#endif
}

// A double keeps 53 of the 64 bits: half of its last place is 0x400 in the significand.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundingToDouble,
    testing::Values(ToDoubleCase{"TieKeptEvenStays", E(0x8000000000000400, 0), 0x1p0},
                    ToDoubleCase{"TieKeptOddRoundsUp", E(0x8000000000000C00, 0), 0x1.0000000000002p0},
                    ToDoubleCase{"StickyAboveHalfRoundsUp", E(0x8000000000000401, 0), 0x1.0000000000001p0},
                    ToDoubleCase{"JustBelowHalfRoundsDown", E(0x80000000000003FF, 0), 0x1p0},
                    ToDoubleCase{"AllOnesCarriesIntoTheExponent", E(0xFFFFFFFFFFFFFFFF, 0), 0x1p1},
                    ToDoubleCase{"NegativeTieKeptOdd", E(0x8000000000000C00, -20, true), -0x1.0000000000002p-20},
                    ToDoubleCase{"Zero", Z(false), 0.0}, ToDoubleCase{"NegativeZero", Z(true), -0.0}),
    testing::PrintToStringParamName());

TEST(ExtendedConversion, IsExactForIntegersAndDoubles) {
  EXPECT_EQ(FromInteger(0), Z(false));
  EXPECT_EQ(FromInteger(1), E(0x8000000000000000, 0));
  EXPECT_EQ(FromInteger(255), E(0xFF00000000000000, 7));
  // All 32 ones move to the top of the significand, and the exponent is the position of the
  // highest one, 31.
  EXPECT_EQ(FromInteger(0xFFFFFFFF), E(0xFFFFFFFF00000000, 31));
  // The 53 bits of the double followed by eleven zeros: the double is carried over as it is, not
  // improved towards the decimal 0.1.
  EXPECT_EQ(FromDouble(0.1), E(0xCCCCCCCCCCCCD000, -4));
  EXPECT_EQ(FromDouble(-3.5), E(0xE000000000000000, 1, true));
  // The smallest subnormal double becomes an ordinary normalised value, since the extended
  // exponent reaches far lower.
  EXPECT_EQ(FromDouble(0x1p-1074), E(0x8000000000000000, -1074));
  EXPECT_EQ(FromDouble(-0.0), Z(true));
  for (double d : {0.0, -0.0, 0.1, -3.5, 76.245, -43.078425, 1e-300, DBL_MIN, 0x1p-1074, 0x1.8p-1060, DBL_MAX}) {
    // Subnormal doubles come in but never go out.
    if (std::abs(d) >= DBL_MIN || d == 0) {
      EXPECT_EQ(Bits(ToDouble(FromDouble(d))), Bits(d)) << d;
    }
#if VEXLUME_HARDWARE_EXTENDED
    EXPECT_EQ(FromDouble(d), FromLongDouble(d)) << d;
#endif
  }
}

// Colours with the matcher's hashing in mind: many more than it remembers, asked for twice in
// different orders, must give what a fresh search gives.
TEST(ColorMatcher, RemembersOnlyWhatItMatched) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  std::vector<ColorValue> colors(5000);
  for (auto& color : colors) color = random() & 0xFFFFFF;
  // One matcher serves both passes, so the second pass meets whatever the first left remembered.
  const ColorMatcher matcher(DefaultPalette);
  for (int pass = 0; pass < 2; ++pass) {
    for (ColorValue color : colors) {
      // The second pass sets the top byte of the colour, which must make no difference to the
      // entry found.
      ASSERT_EQ(matcher.NearestPaletteIndex(color | (pass ? 0xFF000000 : 0)), matcher.NearestMatch(color).Index)
          << std::hex << color;
    }
    std::shuffle(colors.begin(), colors.end(), random);
  }
}

#if VEXLUME_HARDWARE_EXTENDED

TEST(ExtendedConstants, AreTheNearestExtendedValues) {
  // The L suffix matters: without it the literal would first be rounded to a double, and the
  // constant would be compared with a value of 53 bits.
  EXPECT_EQ(extended::kRedWeight, FromLongDouble(0.299L));
  EXPECT_EQ(extended::kGreenWeight, FromLongDouble(0.587L));
  EXPECT_EQ(extended::kBlueWeight, FromLongDouble(0.114L));
  EXPECT_EQ(extended::kBlueDifferenceScale, FromLongDouble(0.565L));
  EXPECT_EQ(extended::kRedDifferenceScale, FromLongDouble(0.713L));
}

// Random operands whose exponents differ by 0 to about 140, so that every alignment is met: equal
// exponents, shifts within the 128 bits, and operands that only leave a sticky bit.
TEST(ExtendedArithmetic, AgreesWithLongDoubleOnRandomOperands) {
  std::mt19937_64 random(20240611);
  auto operand = [&]() {
    // One random word supplies several choices: bits 0 and 1 the kind of significand, the next six
    // the length of a run, higher bits the exponent and the sign.
    const uint64_t bits = random();
    // Some significands with long runs of zeros or ones, where ties and carries happen.
    uint64_t significand = random() | (uint64_t{1} << 63);
    // Kind 0 clears the low n bits and kind 1 sets them, with n from 0 to 63; the other two kinds
    // stay fully random. The top bit remains set throughout, as a normalised value needs.
    switch (bits & 3) {
      case 0: significand &= ~((uint64_t{1} << (bits >> 2 & 63)) - 1) | (uint64_t{1} << 63); break;
      case 1: significand |= (uint64_t{1} << (bits >> 2 & 63)) - 1; break;
      default: break;
    }
    // The remainder is 0 to 140, which gives exponents from -70 to 70.
    const int32_t exponent = static_cast<int32_t>((bits >> 8) % 141) - 70;
    return E(significand, exponent, (bits >> 20) & 1);
  };
  // An operand about half a unit in the last place of `a`, give or take a few low bits: the rounding
  // then depends on the bits shifted out.
  auto nearHalfOf = [&](const ExtendedFloat& a) {
    const uint64_t bits = random();
    // The last place of a is worth 2^(exponent - 63), so these four choices start the operand at a
    // whole, a half, a quarter or an eighth of it. The smaller ones matter for subtraction, where
    // a result below a power of two has a finer last place.
    const int32_t below = 63 + static_cast<int32_t>((bits >> 2) % 4);
    return E((uint64_t{1} << 63) | (bits & 3), a.Exponent - below, (bits >> 8) & 1);
  };
  size_t differences = 0;
  for (int i = 0; i < 1000000; ++i) {
    const ExtendedFloat a = operand();
    // Of every eight pairs, one is a value and its negation, which cancels to zero under Add, two
    // sit near a rounding boundary, and five are independent.
    const ExtendedFloat b = i % 8 == 0 ? Negate(a) : i % 8 < 3 ? nearHalfOf(a) : operand();
    for (Op op : {Op::Multiply, Op::Add, Op::AddMagnitudes, Op::Subtract, Op::Square}) {
      // Opposite signs are outside what AddMagnitudes accepts.
      if (op == Op::AddMagnitudes && a.Negative != b.Negative) continue;
      const ExtendedFloat software = Software(op, a, b);
      const ExtendedFloat hardware = Hardware(op, a, b);
      // The count rises for each difference, but just the first five are printed, so a broad
      // failure does not flood the log.
      if (software != hardware && ++differences <= 5)
        ADD_FAILURE() << static_cast<int>(op) << " " << a << " " << b << ": " << software << " != " << hardware;
    }
    if (Bits(ToDouble(a)) != Bits(static_cast<double>(ToLongDouble(a))) && ++differences <= 5)
      ADD_FAILURE() << "to double " << a;
  }
  EXPECT_EQ(differences, 0u);
}

// Every colour, in 16 slices so that they can run side by side.
class EveryColour : public testing::TestWithParam<uint32_t> {};

TEST_P(EveryColour, HasTheSameYuvInBothForms) {
  // 2^20 colours to a slice. The last one ends at 0xFFFFFF, so the slices cover every 24-bit
  // colour once.
  constexpr uint32_t kSlice = (1u << 24) / 16;
  size_t differences = 0;
  for (ColorValue color = GetParam() * kSlice; color < (GetParam() + 1) * kSlice; ++color) {
    const YuvColor hardware = ColorToYuvHardware(color);
    const YuvColor software = ColorToYuvSoftware(color);
    // Compared bit for bit, since a difference in the last place could later decide a close match.
    if ((Bits(hardware.Y) != Bits(software.Y) || Bits(hardware.U) != Bits(software.U) ||
         Bits(hardware.V) != Bits(software.V)) &&
        ++differences <= 5)
      ADD_FAILURE() << std::hex << color;
  }
  EXPECT_EQ(differences, 0u);
}

// The end of the range is excluded, so the slices are 0 to 15.
INSTANTIATE_TEST_SUITE_P(Slices, EveryColour, testing::Range(0u, 16u));

// The squared distance as the hardware form computes it, to count how often a test palette ties.
double LongDoubleDistance(const YuvColor& p, const YuvColor& q) {
  // Widening one operand makes the whole subtraction extended.
  const long double dy = static_cast<long double>(p.Y) - q.Y;
  const long double du = static_cast<long double>(p.U) - q.U;
  const long double dv = static_cast<long double>(p.V) - q.V;
  // The grouping is part of the result, because each addition rounds. The narrowing to double
  // comes once, at the end.
  return static_cast<double>((dy * dy + du * du) + dv * dv);
}

class BothForms : public testing::TestWithParam<test::MatchingCase> {};

// The exhaustive searches, which NearestMatch is checked against, of both forms.
TEST_P(BothForms, FindTheSameEntriesAtTheSameDistances) {
  // The same generator makes the palette and then the search colours, so the order of these calls
  // fixes the whole sequence for a given seed.
  std::mt19937 random(GetParam().Seed);
  const test::MatchingPalette made = GetParam().Make(random);
  const ColorMatcher hardware(made.Palette, ExtendedArithmetic::Hardware);
  const ColorMatcher software(made.Palette, ExtendedArithmetic::Software);
  // Worked out beside the matchers and used for counting ties, not for judging which entry is
  // right.
  std::array<YuvColor, 256> entries;
  for (size_t i = 0; i < 256; ++i) entries[i] = ColorToYuvHardware(made.Palette[i]);

  size_t differences = 0, ties = 0, nearTies = 0;
  for (int n = 0; n < test::kSearchesPerPalette; ++n) {
    const ColorValue color = test::SearchColor(random, made, n);
    const PaletteMatch h = hardware.ExhaustiveMatch(color);
    const PaletteMatch s = software.ExhaustiveMatch(color);
    // Both the entry and the exact distance must agree: equal entries alone could hide arithmetic
    // that differs.
    if ((h.Index != s.Index || Bits(h.Distance) != Bits(s.Distance)) && ++differences <= 5)
      ADD_FAILURE() << std::hex << color << std::dec << ": hardware " << int{h.Index} << " at " << h.Distance
                    << ", software " << int{s.Index} << " at " << s.Distance;
    // Ties, and distances so close to the best that only the last bits tell them apart.
    const YuvColor query = ColorToYuvHardware(color);
    bool tie = false, nearTie = false;
    // Looks at all entries, but the flags count a search at most once, however many entries tie. A
    // near tie is strictly farther than the best, by no more than 2^-40 of the best distance, so
    // an exact hit at distance 0 has none.
    for (size_t i = 0; i < 256; ++i) {
      const double distance = LongDoubleDistance(entries[i], query);
      tie |= i != h.Index && distance == h.Distance;
      nearTie |= distance > h.Distance && distance - h.Distance <= h.Distance * 0x1p-40;
    }
    ties += tie;
    nearTies += nearTie;
  }
  EXPECT_EQ(differences, 0u);
  // The same as ties / searches >= TiesPerThousand / 1000, without a division. It guards the test
  // itself: a palette that stopped producing ties would no longer show that both forms settle them
  // alike.
  EXPECT_GE(ties * 1000, size_t{GetParam().TiesPerThousand} * test::kSearchesPerPalette) << ties << " ties";
  RecordProperty("searches", test::kSearchesPerPalette);
  RecordProperty("ties", static_cast<int>(ties));
  // Recorded for the report; no minimum is asked of the near ties.
  RecordProperty("nearTies", static_cast<int>(nearTies));
}

INSTANTIATE_TEST_SUITE_P(Palettes, BothForms, testing::ValuesIn(test::MatchingCases()),
                         testing::PrintToStringParamName());

#endif  // VEXLUME_HARDWARE_EXTENDED

}  // namespace
}  // namespace vexlume
