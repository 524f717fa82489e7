// Extended precision in software: a 64-bit significand, every operation rounded to nearest with ties
// to even, as the x87 80-bit format rounds. The colour matching needs exactly those roundings, and
// most processors have no such hardware type.
//
// Only what the matching needs: exact conversion of integers and doubles, multiply, add, subtract,
// square, and rounding to a double. The values met there are bounded by a few hundred thousand and
// are never tiny enough to be subnormal as doubles, so there are no infinities, NaNs or subnormal
// results to handle: the exponent is kept in a plain int and never checked for range (subnormal
// doubles are still converted exactly on the way in, as that costs nothing).
//
// Rounding: every operation first forms the exact result in 128 bits, or a stand-in for it whose
// lowest bit is "sticky" (set when nonzero bits were shifted out of an addend), normalises it so that
// bit 127 is set, and then rounds the low 64 bits away: up when they exceed half, and at exactly half
// only when that makes the kept significand even. The guard bit is bit 63 of those 64; the sticky bit
// sits so far below it that the stand-in rounds exactly as the exact result would.
#pragma once

#if !defined(__SIZEOF_INT128__)
#error "the software extended arithmetic needs unsigned __int128, which 64-bit processors have"
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <iosfwd>

namespace vexlume {

struct ExtendedFloat {
  // Bit 63 is set unless the value is zero.
  uint64_t Significand = 0;
  // value = significand × 2^(exponent − 63); zero has kZeroExponent, below every nonzero value's.
  int32_t Exponent = kZeroExponent;
  bool Negative = false;

  static constexpr int32_t kZeroExponent = -(1 << 20);

  bool IsZero() const { return Significand == 0; }
  bool operator==(const ExtendedFloat&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ExtendedFloat& value);

namespace extended {

using uint128 = unsigned __int128;

// The matching constants: the extended values nearest to 0.299, 0.587, 0.114, 0.565 and 0.713. Worked
// out as the nearest 64-bit significand by exact rational arithmetic, and checked bit for bit against
// 0.299L and the rest on x86-64 by the tests (there their sign-and-exponent words are 3FFD, 3FFE,
// 3FFB, 3FFE and 3FFE).
inline constexpr ExtendedFloat kRedWeight{0x9916872B020C49BA, -2, false};
inline constexpr ExtendedFloat kGreenWeight{0x9645A1CAC083126F, -1, false};
inline constexpr ExtendedFloat kBlueWeight{0xE978D4FDF3B645A2, -4, false};
inline constexpr ExtendedFloat kBlueDifferenceScale{0x90A3D70A3D70A3D7, -1, false};
inline constexpr ExtendedFloat kRedDifferenceScale{0xB6872B020C49BA5E, -1, false};

inline ExtendedFloat Zero(bool negative) { return {0, ExtendedFloat::kZeroExponent, negative}; }

// Shifts of a 128-bit value by 0 to 63 bits, which need no test for shifts past 64.
inline uint128 ShiftLeftBelow64(uint128 value, int shift) {
  const uint64_t high = static_cast<uint64_t>(value >> 64);
  const uint64_t low = static_cast<uint64_t>(value);
  return uint128{(high << shift) | ((low >> 1) >> (63 - shift))} << 64 | uint128{low << shift};
}

inline uint128 ShiftRightBelow64(uint128 value, int shift) {
  const uint64_t high = static_cast<uint64_t>(value >> 64);
  const uint64_t low = static_cast<uint64_t>(value);
  return uint128{high >> shift} << 64 | uint128{(low >> shift) | ((high << 1) << (63 - shift))};
}

// `magnitude` × 2^(exponent − 127), where bit 127 of `magnitude` is set, rounded to 64 bits. Adding
// just under half of the last kept place, and one more when the kept bits are odd, carries into them
// exactly when the value rounds up.
inline ExtendedFloat RoundNormalized(bool negative, int32_t exponent, uint128 magnitude) {
  constexpr uint64_t kHalf = uint64_t{1} << 63;
  const uint64_t kept = static_cast<uint64_t>((magnitude + (kHalf - 1 + ((magnitude >> 64) & 1))) >> 64);
  // Rounding up all ones gives 2^64, which wraps to 0.
  if (kept == 0) [[unlikely]]
    return {kHalf, exponent + 1, negative};
  return {kept, exponent, negative};
}

// The same for a `magnitude` whose top bit is 127 or 126: products of two significands and sums of
// two magnitudes aligned at bit 126.
inline ExtendedFloat RoundNearlyNormalized(bool negative, int32_t exponent, uint128 magnitude) {
  const int shift = static_cast<int>(magnitude >> 127) ^ 1;
  return RoundNormalized(negative, exponent - shift, ShiftLeftBelow64(magnitude, shift));
}

// The same for any nonzero `magnitude`.
inline ExtendedFloat RoundToExtended(bool negative, int32_t exponent, uint128 magnitude) {
  const uint64_t high = static_cast<uint64_t>(magnitude >> 64);
  if (high != 0) [[likely]] {
    const int shift = std::countl_zero(high);
    return RoundNormalized(negative, exponent - shift, ShiftLeftBelow64(magnitude, shift));
  }
  const uint64_t low = static_cast<uint64_t>(magnitude);
  const int shift = std::countl_zero(low);
  return RoundNormalized(negative, exponent - 64 - shift, uint128{low << shift} << 64);
}

// Exact for every value below 2^32.
inline ExtendedFloat FromInteger(uint32_t value) {
  if (value == 0) return Zero(false);
  const int shift = std::countl_zero(uint64_t{value});
  return {uint64_t{value} << shift, 63 - shift, false};
}

// Exact: a double's 53 bits always fit.
inline ExtendedFloat FromDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = bits >> 63;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0) {
    if (fraction == 0) return Zero(negative);
    const int shift = std::countl_zero(fraction);
    return {fraction << shift, -1074 + 63 - shift, negative};
  }
  return {(fraction | (uint64_t{1} << 52)) << 11, biased - 1023, negative};
}

// A single rounding of the 64-bit significand to 53 bits, carrying as RoundNormalized does. Assumes
// the result is a normal double.
inline double ToDouble(const ExtendedFloat& value) {
  const uint64_t significand = value.Significand;
  const uint64_t sum = significand + (0x3FF + ((significand >> 11) & 1));
  // Rounding up 53 ones wraps the sum past 2^64: the next power of two, whose fraction bits are the
  // zeros left in the sum.
  const bool wrapped = sum < significand;
  const uint64_t fraction = (sum >> 11) & ((uint64_t{1} << 52) - 1);
  const uint64_t magnitude = uint64_t(value.Exponent + 1023 + wrapped) << 52 | fraction;
  const uint64_t bits = uint64_t{value.Negative} << 63 | (value.IsZero() ? 0 : magnitude);
  double result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

inline ExtendedFloat Multiply(const ExtendedFloat& a, const ExtendedFloat& b) {
  const bool negative = a.Negative != b.Negative;
  if (a.IsZero() || b.IsZero()) [[unlikely]]
    return Zero(negative);
  // The 128-bit product is exact.
  return RoundNearlyNormalized(negative, a.Exponent + b.Exponent + 1, uint128{a.Significand} * b.Significand);
}

inline ExtendedFloat Square(const ExtendedFloat& a) {
  if (a.IsZero()) [[unlikely]]
    return Zero(false);
  return RoundNearlyNormalized(false, 2 * a.Exponent + 1, uint128{a.Significand} * a.Significand);
}

// `significand` placed with its top bit at bit kTop and shifted right by `difference` (≥ 0), with the
// bits shifted out kept as a sticky bit 0. Shifts up to kTop − 63 lose no bits and are the common
// case; from kTop on only the sticky bit is left, so kTop stands for every larger shift.
template <int kTop>
inline uint128 Aligned(uint64_t significand, int32_t difference) {
  constexpr int kPlacement = kTop - 63;
  const uint128 placed = uint128{significand} << kPlacement;
  if (difference <= kPlacement) [[likely]]
    return ShiftRightBelow64(placed, difference);
  const int shift = difference < kTop ? difference : kTop;
  const uint64_t lost = (significand << (63 - (shift - kPlacement))) << 1;
  return (placed >> shift) | (lost != 0);
}

// The sum of two values of equal signs, which the sum takes. Both are placed at bit 126, so that bit
// 127 is free for the carry and the sum's top bit is 127 or 126.
inline ExtendedFloat AddMagnitudes(const ExtendedFloat& a, const ExtendedFloat& b) {
  const bool negative = a.Negative;
  const bool aLarger = a.Exponent >= b.Exponent;
  const int32_t exponent = aLarger ? a.Exponent : b.Exponent;
  const int32_t smallExponent = aLarger ? b.Exponent : a.Exponent;
  const uint64_t large = aLarger ? a.Significand : b.Significand;
  const uint64_t small = aLarger ? b.Significand : a.Significand;
  const uint128 sum = (uint128{large} << 63) + Aligned<126>(small, exponent - smallExponent);
  if (sum == 0) [[unlikely]]
    return Zero(negative);
  return RoundNearlyNormalized(negative, exponent + 1, sum);
}

// Any sum, without branching on the signs: both operands are placed at bit 125 as two's-complement
// 128-bit integers, leaving room for the carry and the sign. When the signs differ, no bit is shifted
// out unless the exponents differ by 63 or more, and then the result loses at most one leading bit,
// so the sticky bit stays far below the rounding position; otherwise the 128-bit sum is exact.
inline ExtendedFloat Add(const ExtendedFloat& a, const ExtendedFloat& b) {
  const bool aLarger = a.Exponent >= b.Exponent;
  const int32_t exponent = aLarger ? a.Exponent : b.Exponent;
  const int32_t smallExponent = aLarger ? b.Exponent : a.Exponent;
  const uint64_t large = aLarger ? a.Significand : b.Significand;
  const uint64_t small = aLarger ? b.Significand : a.Significand;
  const bool largeNegative = aLarger ? a.Negative : b.Negative;
  // Where the signs differ the other operand is negated, and the sum is negative only when the
  // exponents are equal and the other significand is larger: then its magnitude is taken.
  const uint128 opposite = -uint128{a.Negative != b.Negative};
  const uint128 aligned = Aligned<125>(small, exponent - smallExponent);
  const uint128 sum = (uint128{large} << 62) + ((aligned ^ opposite) - opposite);
  const uint128 below = -(sum >> 127);
  const uint128 magnitude = (sum ^ below) - below;
  // An exact zero is positive when rounding to nearest, unless both operands are negative zeros.
  if (magnitude == 0) [[unlikely]]
    return Zero(a.Negative & b.Negative);
  return RoundToExtended(largeNegative != static_cast<bool>(below & 1), exponent + 2, magnitude);
}

// a < b, for values that are not negative (zero is below every other value by its exponent).
inline bool LessMagnitude(const ExtendedFloat& a, const ExtendedFloat& b) {
  return a.Exponent < b.Exponent || (a.Exponent == b.Exponent && a.Significand < b.Significand);
}

inline ExtendedFloat Negate(ExtendedFloat a) {
  a.Negative = !a.Negative;
  return a;
}

inline ExtendedFloat Subtract(const ExtendedFloat& a, const ExtendedFloat& b) { return Add(a, Negate(b)); }

}  // namespace extended
}  // namespace vexlume
