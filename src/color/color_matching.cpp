#include "color/color_matching.h"

#include <cmath>

namespace vexlume {

namespace {
// Larger than any distance that can occur (3 × 255²), so that entry 0 always replaces it.
constexpr double kNoDistance = 195075.0;

uint32_t CacheSlot(ColorValue color, int bits) { return (color * 0x9E3779B1u) >> (32 - bits); }
}  // namespace

#if VEXLUME_HARDWARE_EXTENDED

namespace {
double HardwareDistance(const YuvColor& entry, const YuvColor& query) {
  const long double dy = static_cast<long double>(entry.Y) - query.Y;
  const long double du = static_cast<long double>(entry.U) - query.U;
  const long double dv = static_cast<long double>(entry.V) - query.V;
  return static_cast<double>((dy * dy + du * du) + dv * dv);
}
}  // namespace

PaletteMatch ColorMatcher::ExhaustiveMatchHardware(ColorValue color) const {
  const YuvColor query = ColorToYuvHardware(color);
  double best = kNoDistance;
  uint8_t result = 0;
  for (size_t i = 0; i < Entries_.size(); ++i) {
    const double distance = HardwareDistance(Entries_[i], query);
    if (best > distance) {
      best = distance;
      result = static_cast<uint8_t>(i);
    }
  }
  return {result, best};
}
#endif

// The software form takes many times longer per entry than the hardware, so it leaves out the
// arithmetic of entries that cannot win. That changes no result, because rounding is monotonic: it
// never turns a larger value into a smaller one, and leaves representable values as they are.
// - The distance is at least each of its three rounded squares, and at least the rounded sum of the
//   first two: the sums are of values that are not negative.
// - Any entry whose distance is at least `limit` cannot win. `limit` starts as the double just above
//   the distance of one entry (so that entry, or a nearer one, still wins, ties going to the lowest
//   index as before), and becomes the best distance once an entry has been found.
// - `reach` is a double whose square, rounded to extended, is at least `limit`. When a difference of
//   two Y (U, V) values, rounded to double, exceeds reach in magnitude, so does the exact difference;
//   then dy (du, dv) is at least reach in magnitude, and its square at least limit.
// The entry that sets the first limit is the nearest by plain double arithmetic: any entry would do,
// a near one leaves fewer entries to work out.
namespace {
struct SearchLimit {
  explicit SearchLimit(double value) : Exact(extended::FromDouble(value)), Reach(std::sqrt(value)) {
    while (extended::LessMagnitude(extended::Square(extended::FromDouble(Reach)), Exact))
      Reach = std::nextafter(Reach, INFINITY);
  }
  ExtendedFloat Exact;
  double Reach;
};
}  // namespace

namespace {
// The query's Y, U and V, negated, so that each difference to an entry is one extended sum.
struct NegatedQuery {
  explicit NegatedQuery(const YuvColor& query)
      : Y(extended::Negate(extended::FromDouble(query.Y))),
        U(extended::Negate(extended::FromDouble(query.U))),
        V(extended::Negate(extended::FromDouble(query.V))) {}
  ExtendedFloat Y, U, V;
};

// The extended distance rounded to double, as the hardware form computes it.
double SoftwareDistance(const ExtendedYuv& entry, const NegatedQuery& query) {
  using extended::Add, extended::AddMagnitudes, extended::Square;
  const ExtendedFloat partial = AddMagnitudes(Square(Add(entry.Y, query.Y)), Square(Add(entry.U, query.U)));
  return extended::ToDouble(AddMagnitudes(partial, Square(Add(entry.V, query.V))));
}
}  // namespace

PaletteMatch ColorMatcher::ExhaustiveMatchSoftware(ColorValue color) const {
  using extended::Add, extended::AddMagnitudes, extended::LessMagnitude, extended::Square;
  const YuvColor query = ColorToYuvSoftware(color);
  const NegatedQuery negated(query);
  const ExtendedFloat& minusY = negated.Y;
  const ExtendedFloat& minusU = negated.U;
  const ExtendedFloat& minusV = negated.V;
  auto distanceTo = [&](size_t i) { return SoftwareDistance(ExtendedEntries_[i], negated); };

  size_t guess = 0;
  double guessDistance = INFINITY;
  for (size_t i = 0; i < Entries_.size(); ++i) {
    const double dy = Entries_[i].Y - query.Y, du = Entries_[i].U - query.U, dv = Entries_[i].V - query.V;
    const double distance = (dy * dy + du * du) + dv * dv;
    if (distance < guessDistance) {
      guessDistance = distance;
      guess = i;
    }
  }

  SearchLimit limit(std::nextafter(distanceTo(guess), INFINITY));
  double best = kNoDistance;
  uint8_t result = 0;
  for (size_t i = 0; i < ExtendedEntries_.size(); ++i) {
    const YuvColor& plain = Entries_[i];
    if (std::fabs(plain.Y - query.Y) > limit.Reach || std::fabs(plain.U - query.U) > limit.Reach ||
        std::fabs(plain.V - query.V) > limit.Reach)
      continue;
    const ExtendedYuv& entry = ExtendedEntries_[i];
    const ExtendedFloat squareY = Square(Add(entry.Y, minusY));
    if (!LessMagnitude(squareY, limit.Exact)) continue;
    const ExtendedFloat partial = AddMagnitudes(squareY, Square(Add(entry.U, minusU)));
    if (!LessMagnitude(partial, limit.Exact)) continue;
    const double distance = extended::ToDouble(AddMagnitudes(partial, Square(Add(entry.V, minusV))));
    if (best > distance) {
      best = distance;
      limit = SearchLimit(best);
      result = static_cast<uint8_t>(i);
    }
  }
  return {result, best};
}

namespace {
// Without the hardware form every entry is computed in software, whatever is asked for.
std::array<YuvColor, 256> EntriesOf(const Palette& palette, [[maybe_unused]] ExtendedArithmetic arithmetic) {
  std::array<YuvColor, 256> entries;
  for (size_t i = 0; i < palette.size(); ++i) {
#if VEXLUME_HARDWARE_EXTENDED
    if (arithmetic == ExtendedArithmetic::Hardware) {
      entries[i] = ColorToYuvHardware(palette[i]);
      continue;
    }
#endif
    entries[i] = ColorToYuvSoftware(palette[i]);
  }
  return entries;
}

// The lowest-indexed of the candidates at the smallest `distance`, as the exhaustive search finds it
// among all entries: it starts from the same kNoDistance and entry 0, and the candidates hold every
// entry at the smallest distance, whichever order they come in.
template <typename Distance>
PaletteMatch NearestCandidate(const NearestScreen& screen, const YuvColor& query, Distance distance) {
  std::array<uint8_t, 256> candidates;
  const size_t count = screen.FindCandidates(query, candidates);
  double best = kNoDistance;
  uint8_t result = 0;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t index = candidates[k];
    const double candidate = distance(index);
    if (candidate < best || (candidate == best && index < result)) {
      best = candidate;
      result = index;
    }
  }
  return {result, best};
}
}  // namespace

ColorMatcher::ColorMatcher(const Palette& palette, ExtendedArithmetic arithmetic)
    : Arithmetic_(arithmetic), Entries_(EntriesOf(palette, arithmetic)) {
  if (Arithmetic_ == ExtendedArithmetic::Software)
    for (size_t i = 0; i < Entries_.size(); ++i)
      ExtendedEntries_[i] = {extended::FromDouble(Entries_[i].Y), extended::FromDouble(Entries_[i].U),
                             extended::FromDouble(Entries_[i].V)};
  CachedColors_.fill(kNoColor);
}

const NearestScreen& ColorMatcher::Screen() const {
  if (!Screen_) Screen_.emplace(Entries_);
  return *Screen_;
}

PaletteMatch ColorMatcher::NearestMatch(ColorValue color) const {
#if VEXLUME_HARDWARE_EXTENDED
  if (Arithmetic_ == ExtendedArithmetic::Hardware) {
    const YuvColor query = ColorToYuvHardware(color);
    return NearestCandidate(Screen(), query, [&](uint8_t i) { return HardwareDistance(Entries_[i], query); });
  }
#endif
  const YuvColor query = ColorToYuvSoftware(color);
  const NegatedQuery negated(query);
  return NearestCandidate(Screen(), query, [&](uint8_t i) { return SoftwareDistance(ExtendedEntries_[i], negated); });
}

PaletteMatch ColorMatcher::ExhaustiveMatch(ColorValue color) const {
#if VEXLUME_HARDWARE_EXTENDED
  if (Arithmetic_ == ExtendedArithmetic::Hardware) return ExhaustiveMatchHardware(color);
#endif
  return ExhaustiveMatchSoftware(color);
}

uint8_t ColorMatcher::NearestPaletteIndex(ColorValue color) const {
  // Bits 24-31 are not part of the colour.
  color &= 0xFFFFFF;
  uint32_t slot = CacheSlot(color, kCacheBits);
  for (; CachedColors_[slot] != kNoColor; slot = (slot + 1) % kCacheSize)
    if (CachedColors_[slot] == color) return CachedIndices_[slot];
  const bool exhaustive = ExhaustiveMatches_ < kExhaustiveMatches;
  ExhaustiveMatches_ += exhaustive;
  const uint8_t index = exhaustive ? ExhaustiveMatch(color).Index : NearestMatch(color).Index;
  if (CachedCount_ < kCacheSize / 4 * 3) {
    ++CachedCount_;
    CachedColors_[slot] = color;
    CachedIndices_[slot] = index;
  }
  return index;
}

}  // namespace vexlume
