#include "color/palette.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/failure.h"
#include "io/files.h"

namespace vexlume {

const Palette DefaultPalette = {
    0x00000000, 0x003B3B3B, 0x00494949, 0x00575757, 0x00656565, 0x00737373, 0x00818181, 0x008F8F8F,
    0x009D9D9D, 0x00ABABAB, 0x00B9B9B9, 0x00C7C7C7, 0x00D5D5D5, 0x00E3E3E3, 0x00F1F1F1, 0x00FFFFFF,
    0x0000235C, 0x0000316A, 0x00003F78, 0x000A4D86, 0x00185B94, 0x002669A2, 0x003477B0, 0x004285BE,
    0x005093CC, 0x005EA1DA, 0x006CAFE8, 0x007ABDF6, 0x0088CBFF, 0x0096D9FF, 0x00A4E7FF, 0x00B2F5FF,
    0x00091469, 0x00172277, 0x00253085, 0x00333E93, 0x00414CA1, 0x004F5AAF, 0x005D68BD, 0x006B76CB,
    0x007984D9, 0x008792E7, 0x0095A0F5, 0x00A3AEFF, 0x00B1BCFF, 0x00BFCAFF, 0x00CDD8FF, 0x00DBE6FF,
    0x00380A6C, 0x0046187A, 0x00542688, 0x00623496, 0x007042A4, 0x007E50B2, 0x008C5EC0, 0x009A6CCE,
    0x00A87ADC, 0x00B688EA, 0x00C496F8, 0x00D2A4FF, 0x00E0B2FF, 0x00EEC0FF, 0x00FCCEFF, 0x00FFDCFF,
    0x00650564, 0x00731372, 0x00812180, 0x008F2F8E, 0x009D3D9C, 0x00AB4BAA, 0x00B959B8, 0x00C767C6,
    0x00D575D4, 0x00E383E2, 0x00F191F0, 0x00FF9FFE, 0x00FFADFF, 0x00FFBBFF, 0x00FFC9FF, 0x00FFD7FF,
    0x00890752, 0x00971560, 0x00A5236E, 0x00B3317C, 0x00C13F8A, 0x00CF4D98, 0x00DD5BA6, 0x00EB69B4,
    0x00F977C2, 0x00FF85D0, 0x00FF93DE, 0x00FFA1EC, 0x00FFAFFA, 0x00FFBDFF, 0x00FFCBFF, 0x00FFD9FF,
    0x009C103A, 0x00AA1E48, 0x00B82C56, 0x00C63A64, 0x00D44872, 0x00E25680, 0x00F0648E, 0x00FE729C,
    0x00FF80AA, 0x00FF8EB8, 0x00FF9CC6, 0x00FFAAD4, 0x00FFB8E2, 0x00FFC6F0, 0x00FFD4FE, 0x00FFE2FF,
    0x009C1E1F, 0x00AA2C2D, 0x00B83A3B, 0x00C64849, 0x00D45657, 0x00E26465, 0x00F07273, 0x00FE8081,
    0x00FF8E8F, 0x00FF9C9D, 0x00FFAAAB, 0x00FFB8B9, 0x00FFC6C7, 0x00FFD4D5, 0x00FFE2E3, 0x00FFF0F1,
    0x00892E07, 0x00973C15, 0x00A54A23, 0x00B35831, 0x00C1663F, 0x00CF744D, 0x00DD825B, 0x00EB9069,
    0x00F99E77, 0x00FFAC85, 0x00FFBA93, 0x00FFC8A1, 0x00FFD6AF, 0x00FFE4BD, 0x00FFF2CB, 0x00FFFFD9,
    0x00653E00, 0x00734C03, 0x00815A11, 0x008F681F, 0x009D762D, 0x00AB843B, 0x00B99249, 0x00C7A057,
    0x00D5AE65, 0x00E3BC73, 0x00F1CA81, 0x00FFD88F, 0x00FFE69D, 0x00FFF4AB, 0x00FFFFB9, 0x00FFFFC7,
    0x00384B00, 0x00465900, 0x00546709, 0x00627517, 0x00708325, 0x007E9133, 0x008C9F41, 0x009AAD4F,
    0x00A8BB5D, 0x00B6C96B, 0x00C4D779, 0x00D2E587, 0x00E0F395, 0x00EEFFA3, 0x00FCFFB1, 0x00FFFFBF,
    0x00095200, 0x00176000, 0x00256E0C, 0x00337C1A, 0x00418A28, 0x004F9836, 0x005DA644, 0x006BB452,
    0x0079C260, 0x0087D06E, 0x0095DE7C, 0x00A3EC8A, 0x00B1FA98, 0x00BFFFA6, 0x00CDFFB4, 0x00DBFFC2,
    0x00005300, 0x0000610B, 0x00006F19, 0x000A7D27, 0x00188B35, 0x00269943, 0x0034A751, 0x0042B55F,
    0x0050C36D, 0x005ED17B, 0x006CDF89, 0x007AED97, 0x0088FBA5, 0x0096FFB3, 0x00A4FFC1, 0x00B2FFCF,
    0x00004E13, 0x00005C21, 0x00006A2F, 0x0000783D, 0x0000864B, 0x000B9459, 0x0019A267, 0x0027B075,
    0x0035BE83, 0x0043CC91, 0x0051DA9F, 0x005FE8AD, 0x006DF6BB, 0x007BFFC9, 0x0089FFD7, 0x0097FFE5,
    0x0000432D, 0x0000513B, 0x00005F49, 0x00006D57, 0x00007B65, 0x00018973, 0x000F9781, 0x001DA58F,
    0x002BB39D, 0x0039C1AB, 0x0047CFB9, 0x0055DDC7, 0x0063EBD5, 0x0071F9E3, 0x007FFFF1, 0x008DFFFF,
    0x00003346, 0x00004154, 0x00004F62, 0x00005D70, 0x00006B7E, 0x000B798C, 0x0019879A, 0x002795A8,
    0x0035A3B6, 0x0043B1C4, 0x0051BFD2, 0x005FCDE0, 0x006DDBEE, 0x007BE9FC, 0x0089F7FF, 0x0097FFFF,
};

namespace {
// Larger than any distance that can occur (3 × 255²), so that entry 0 always replaces it.
constexpr double kNoDistance = 195075.0;

uint32_t CacheSlot(ColorValue color, int bits) { return (color * 0x9E3779B1u) >> (32 - bits); }
}  // namespace

#if VEXLUME_HARDWARE_EXTENDED
static_assert(LDBL_MANT_DIG == 64, "the hardware form needs long double to have a 64-bit significand");

namespace {
// The weights as the extended values nearest to the decimals, not as the nearest doubles.
constexpr long double kRedWeight = 0.299L;
constexpr long double kGreenWeight = 0.587L;
constexpr long double kBlueWeight = 0.114L;
constexpr long double kBlueDifferenceScale = 0.565L;
constexpr long double kRedDifferenceScale = 0.713L;
}  // namespace

YuvColor ColorToYuvHardware(ColorValue color) {
  const long double red = color & 0xFF;
  const long double green = (color >> 8) & 0xFF;
  const long double blue = (color >> 16) & 0xFF;
  const double y = static_cast<double>((red * kRedWeight + green * kGreenWeight) + blue * kBlueWeight);
  const double u = static_cast<double>((blue - static_cast<long double>(y)) * kBlueDifferenceScale);
  const double v = static_cast<double>((red - static_cast<long double>(y)) * kRedDifferenceScale);
  return {y, u, v};
}

namespace {
double HardwareDistance(const YuvColor& entry, const YuvColor& query) {
  const long double dy = static_cast<long double>(entry.y) - query.y;
  const long double du = static_cast<long double>(entry.u) - query.u;
  const long double dv = static_cast<long double>(entry.v) - query.v;
  return static_cast<double>((dy * dy + du * du) + dv * dv);
}
}  // namespace

PaletteMatch ColorMatcher::ExhaustiveMatchHardware(ColorValue color) const {
  const YuvColor query = ColorToYuvHardware(color);
  double best = kNoDistance;
  uint8_t result = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const double distance = HardwareDistance(entries_[i], query);
    if (best > distance) {
      best = distance;
      result = static_cast<uint8_t>(i);
    }
  }
  return {result, best};
}
#endif

// The same steps as the hardware form, one call per rounded operation.
YuvColor ColorToYuvSoftware(ColorValue color) {
  using extended::Add, extended::FromDouble, extended::FromInteger, extended::Multiply, extended::Subtract,
      extended::ToDouble;
  const ExtendedFloat red = FromInteger(color & 0xFF);
  const ExtendedFloat green = FromInteger((color >> 8) & 0xFF);
  const ExtendedFloat blue = FromInteger((color >> 16) & 0xFF);
  const double y = ToDouble(Add(Add(Multiply(red, extended::kRedWeight), Multiply(green, extended::kGreenWeight)),
                                Multiply(blue, extended::kBlueWeight)));
  const double u = ToDouble(Multiply(Subtract(blue, FromDouble(y)), extended::kBlueDifferenceScale));
  const double v = ToDouble(Multiply(Subtract(red, FromDouble(y)), extended::kRedDifferenceScale));
  return {y, u, v};
}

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
  explicit SearchLimit(double value) : exact(extended::FromDouble(value)), reach(std::sqrt(value)) {
    while (extended::LessMagnitude(extended::Square(extended::FromDouble(reach)), exact))
      reach = std::nextafter(reach, INFINITY);
  }
  ExtendedFloat exact;
  double reach;
};
}  // namespace

PaletteMatch ColorMatcher::ExhaustiveMatchSoftware(ColorValue color) const {
  using extended::Add, extended::AddMagnitudes, extended::LessMagnitude, extended::Negate, extended::Square;
  const YuvColor query = ColorToYuvSoftware(color);
  const ExtendedFloat minusY = Negate(extended::FromDouble(query.y));
  const ExtendedFloat minusU = Negate(extended::FromDouble(query.u));
  const ExtendedFloat minusV = Negate(extended::FromDouble(query.v));
  auto distanceTo = [&](size_t i) {
    const ExtendedYuv& entry = extendedEntries_[i];
    const ExtendedFloat partial = AddMagnitudes(false, Square(Add(entry.y, minusY)), Square(Add(entry.u, minusU)));
    return extended::ToDouble(AddMagnitudes(false, partial, Square(Add(entry.v, minusV))));
  };

  size_t guess = 0;
  double guessDistance = INFINITY;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const double dy = entries_[i].y - query.y, du = entries_[i].u - query.u, dv = entries_[i].v - query.v;
    const double distance = (dy * dy + du * du) + dv * dv;
    if (distance < guessDistance) {
      guessDistance = distance;
      guess = i;
    }
  }

  SearchLimit limit(std::nextafter(distanceTo(guess), INFINITY));
  double best = kNoDistance;
  uint8_t result = 0;
  for (size_t i = 0; i < extendedEntries_.size(); ++i) {
    const YuvColor& plain = entries_[i];
    if (std::fabs(plain.y - query.y) > limit.reach || std::fabs(plain.u - query.u) > limit.reach ||
        std::fabs(plain.v - query.v) > limit.reach)
      continue;
    const ExtendedYuv& entry = extendedEntries_[i];
    const ExtendedFloat squareY = Square(Add(entry.y, minusY));
    if (!LessMagnitude(squareY, limit.exact)) continue;
    const ExtendedFloat partial = AddMagnitudes(false, squareY, Square(Add(entry.u, minusU)));
    if (!LessMagnitude(partial, limit.exact)) continue;
    const double distance = extended::ToDouble(AddMagnitudes(false, partial, Square(Add(entry.v, minusV))));
    if (best > distance) {
      best = distance;
      limit = SearchLimit(best);
      result = static_cast<uint8_t>(i);
    }
  }
  return {result, best};
}

YuvColor ColorToYuv(ColorValue color) {
#if VEXLUME_HARDWARE_EXTENDED
  if constexpr (kMatchingArithmetic == ExtendedArithmetic::Hardware) return ColorToYuvHardware(color);
#endif
  return ColorToYuvSoftware(color);
}

// The screen. Why no entry it leaves out can win: write S for an entry's squared distance worked out
// exactly from the same double Y, U and V, d for that sum in double arithmetic, and D for the
// extended sum rounded to double, which decides.
// - No value on the way is subnormal or near overflow. Y is 0 or above 1/16; a nonzero b − Y or r − Y
//   is at least a unit in the last place of Y, 2^-56, so U and V, more than half of those, are 0 or
//   above 2^-57. Every Y, U and V is therefore a multiple of 2^-109, and so is every difference of
//   two: the squares that are not zero exceed 2^-218, and no distance reaches 2^18. Each rounding to
//   double thus multiplies its exact result by some 1 + δ with |δ| ≤ u = 2^-53, and each rounding to
//   extended by some 1 + ε with |ε| ≤ w = 2^-64.
// - Each of the three terms of d carries five rounding factors at most: two from its difference,
//   which is squared, one from the square and one from each of up to two sums. All terms are at
//   least 0, so S (1 − u)^5 ≤ d ≤ S (1 + u)^5; likewise S (1 − w)^5 (1 − u) ≤ D ≤ S (1 + w)^5 (1 + u).
// - The winner, and every entry at its distance, has D no larger than any entry k has. Chaining the
//   bounds, its d ≤ d_k ((1 + u) / (1 − u))^6 ((1 + w) / (1 − w))^5 < d_k (1 + 13u). Reach(m)
//   rounds m + m × 2^-48 (the product is exact) down by a factor 1 − u at most, which leaves it above
//   m (1 + 2^-49) > m (1 + 13u): for m the smallest d met, every entry that can win is within reach.
// - A group's floor is its box's distance, worked out as d is from the gap to the box along each
//   axis (0 inside it). Rounding never turns a larger value into a smaller one, so the rounded gap is
//   at most the rounded difference of every entry in the box, and so on through the same squares and
//   sums: the floor is at most the d of each entry of the group. A group whose floor is beyond reach
//   holds no entry within reach, then or later, as reach only shrinks.
// How the entries are grouped changes only how many groups are passed over, never a result.
static_assert(FLT_EVAL_METHOD == 0, "the screen's bounds need every double operation rounded to double");

namespace {
// Two doubles side by side, the width of SSE2 on x86-64 and of NEON on aarch64 (compilers split or
// join them for other widths); each lane is rounded as the lone operation would be.
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));
constexpr size_t kPairLanes = 2;

DoublePair LoadPair(const double* values) {
  DoublePair pair;
  std::memcpy(&pair, values, sizeof pair);
  return pair;
}

void StorePair(double* values, DoublePair pair) { std::memcpy(values, &pair, sizeof pair); }

// For values that are not NaN.
#if defined(__SSE2__)
DoublePair Smaller(DoublePair a, DoublePair b) { return _mm_min_pd(a, b); }
DoublePair Larger(DoublePair a, DoublePair b) { return _mm_max_pd(a, b); }
#else
DoublePair Smaller(DoublePair a, DoublePair b) { return b < a ? b : a; }
DoublePair Larger(DoublePair a, DoublePair b) { return b > a ? b : a; }
#endif

// Bit g set for each value of `values` at or below `limit`.
template <size_t kCount>
uint64_t AtMost(const std::array<double, kCount>& values, double limit) {
  static_assert(kCount <= 64 && kCount % kPairLanes == 0);
  uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128d limits = _mm_set1_pd(limit);
  for (size_t i = 0; i < kCount; i += kPairLanes)
    bits |= uint64_t(_mm_movemask_pd(_mm_cmple_pd(LoadPair(&values[i]), limits))) << i;
#else
  for (size_t i = 0; i < kCount; ++i) bits |= uint64_t{values[i] <= limit} << i;
#endif
  return bits;
}

double Reach(double smallest) { return smallest + smallest * 0x1p-48; }

// Orders `first` to `first + count` so that each run of kGroupSize holds neighbours: halves split at
// the median of the axis along which the entries spread most, and so on down to groups.
void SplitIntoGroups(const std::array<YuvColor, 256>& entries, uint8_t* first, size_t count) {
  if (count <= NearestScreen::kGroupSize) return;
  double YuvColor::*widest = &YuvColor::y;
  double widestSpread = -1;
  for (double YuvColor::*axis : {&YuvColor::y, &YuvColor::u, &YuvColor::v}) {
    double low = INFINITY, high = -INFINITY;
    for (size_t k = 0; k < count; ++k) {
      low = std::min(low, entries[first[k]].*axis);
      high = std::max(high, entries[first[k]].*axis);
    }
    if (high - low > widestSpread) {
      widestSpread = high - low;
      widest = axis;
    }
  }
  const size_t half = count / 2;
  std::nth_element(first, first + half, first + count,
                   [&](uint8_t a, uint8_t b) { return entries[a].*widest < entries[b].*widest; });
  SplitIntoGroups(entries, first, half);
  SplitIntoGroups(entries, first + half, count - half);
}
}  // namespace

NearestScreen::NearestScreen(const std::array<YuvColor, 256>& entries) {
  std::iota(index_.begin(), index_.end(), 0);
  SplitIntoGroups(entries, index_.data(), index_.size());
  for (size_t j = 0; j < index_.size(); ++j) {
    y_[j] = entries[index_[j]].y;
    u_[j] = entries[index_[j]].u;
    v_[j] = entries[index_[j]].v;
  }
  for (size_t group = 0; group < kGroups; ++group) {
    auto bounds = [&](const std::array<double, 256>& values, double& low, double& high) {
      const auto first = values.begin() + static_cast<ptrdiff_t>(group * kGroupSize);
      const auto [lowest, highest] = std::minmax_element(first, first + kGroupSize);
      low = *lowest;
      high = *highest;
    };
    bounds(y_, lowY_[group], highY_[group]);
    bounds(u_, lowU_[group], highU_[group]);
    bounds(v_, lowV_[group], highV_[group]);
  }
}

double NearestScreen::GroupDistances(size_t group, const YuvColor& query, std::array<double, 256>& distances) const {
  const DoublePair queryY = {query.y, query.y}, queryU = {query.u, query.u}, queryV = {query.v, query.v};
  DoublePair smallest = {INFINITY, INFINITY};
  for (size_t j = group * kGroupSize; j < (group + 1) * kGroupSize; j += kPairLanes) {
    const DoublePair dy = LoadPair(&y_[j]) - queryY, du = LoadPair(&u_[j]) - queryU, dv = LoadPair(&v_[j]) - queryV;
    const DoublePair distance = (dy * dy + du * du) + dv * dv;
    StorePair(&distances[j], distance);
    smallest = Smaller(smallest, distance);
  }
  return std::min(smallest[0], smallest[1]);
}

size_t NearestScreen::FindCandidates(const YuvColor& query, std::array<uint8_t, 256>& candidates) const {
  static_assert(kGroups % kPairLanes == 0 && kGroupSize % kPairLanes == 0 && kGroups <= 64);
  const DoublePair queryY = {query.y, query.y}, queryU = {query.u, query.u}, queryV = {query.v, query.v};
  const DoublePair zero = {0, 0};
  std::array<double, kGroups> floors;
  DoublePair lowestFloors = {INFINITY, INFINITY};
  for (size_t group = 0; group < kGroups; group += kPairLanes) {
    const DoublePair gapY = Larger(Larger(LoadPair(&lowY_[group]) - queryY, queryY - LoadPair(&highY_[group])), zero);
    const DoublePair gapU = Larger(Larger(LoadPair(&lowU_[group]) - queryU, queryU - LoadPair(&highU_[group])), zero);
    const DoublePair gapV = Larger(Larger(LoadPair(&lowV_[group]) - queryV, queryV - LoadPair(&highV_[group])), zero);
    const DoublePair floor = (gapY * gapY + gapU * gapU) + gapV * gapV;
    StorePair(&floors[group], floor);
    lowestFloors = Smaller(lowestFloors, floor);
  }

  // The group of the lowest floor first, as its entries are likely to bring reach down most. The
  // groups are picked by bit masks, as branches on each group would be hard to predict.
  const double lowestFloor = std::min(lowestFloors[0], lowestFloors[1]);
  const size_t first = static_cast<size_t>(std::countr_zero(AtMost(floors, lowestFloor)));
  std::array<double, 256> distances;
  double smallest = GroupDistances(first, query, distances);
  double reach = Reach(smallest);
  uint64_t worked = uint64_t{1} << first;
  uint64_t open = AtMost(floors, reach) & ~worked;
  for (; open != 0; open &= open - 1) {
    const size_t group = static_cast<size_t>(std::countr_zero(open));
    // Reach may have shrunk since the group was let through.
    if (floors[group] > reach) continue;
    smallest = std::min(smallest, GroupDistances(group, query, distances));
    reach = Reach(smallest);
    worked |= uint64_t{1} << group;
  }

  size_t count = 0;
  for (; worked != 0; worked &= worked - 1) {
    const size_t group = static_cast<size_t>(std::countr_zero(worked));
    for (size_t j = group * kGroupSize; j < (group + 1) * kGroupSize; ++j) {
      // Written always and kept when within reach, which saves a branch that is hard to predict.
      candidates[count] = index_[j];
      count += distances[j] <= reach;
    }
  }
  return count;
}

namespace {
std::array<YuvColor, 256> EntriesOf(const Palette& palette, ExtendedArithmetic arithmetic) {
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
    : arithmetic_(arithmetic), entries_(EntriesOf(palette, arithmetic)), screen_(entries_) {
  if (arithmetic_ == ExtendedArithmetic::Software)
    for (size_t i = 0; i < entries_.size(); ++i)
      extendedEntries_[i] = {extended::FromDouble(entries_[i].y), extended::FromDouble(entries_[i].u),
                             extended::FromDouble(entries_[i].v)};
  cachedColors_.fill(kNoColor);
}

PaletteMatch ColorMatcher::NearestMatch(ColorValue color) const {
#if VEXLUME_HARDWARE_EXTENDED
  if (arithmetic_ == ExtendedArithmetic::Hardware) {
    const YuvColor query = ColorToYuvHardware(color);
    return NearestCandidate(screen_, query, [&](uint8_t i) { return HardwareDistance(entries_[i], query); });
  }
#endif
  using extended::Add, extended::AddMagnitudes, extended::Square;
  const YuvColor query = ColorToYuvSoftware(color);
  const ExtendedFloat minusY = extended::Negate(extended::FromDouble(query.y));
  const ExtendedFloat minusU = extended::Negate(extended::FromDouble(query.u));
  const ExtendedFloat minusV = extended::Negate(extended::FromDouble(query.v));
  return NearestCandidate(screen_, query, [&](uint8_t i) {
    const ExtendedYuv& entry = extendedEntries_[i];
    const ExtendedFloat partial = AddMagnitudes(false, Square(Add(entry.y, minusY)), Square(Add(entry.u, minusU)));
    return extended::ToDouble(AddMagnitudes(false, partial, Square(Add(entry.v, minusV))));
  });
}

PaletteMatch ColorMatcher::ExhaustiveMatch(ColorValue color) const {
#if VEXLUME_HARDWARE_EXTENDED
  if (arithmetic_ == ExtendedArithmetic::Hardware) return ExhaustiveMatchHardware(color);
#endif
  return ExhaustiveMatchSoftware(color);
}

uint8_t ColorMatcher::NearestPaletteIndex(ColorValue color) const {
  // Bits 24-31 are not part of the colour.
  color &= 0xFFFFFF;
  uint32_t slot = CacheSlot(color, kCacheBits);
  for (; cachedColors_[slot] != kNoColor; slot = (slot + 1) % kCacheSize)
    if (cachedColors_[slot] == color) return cachedIndices_[slot];
  const uint8_t index = NearestMatch(color).index;
  if (cachedCount_ < kCacheSize / 4 * 3) {
    ++cachedCount_;
    cachedColors_[slot] = color;
    cachedIndices_[slot] = index;
  }
  return index;
}

void LoadPaletteFile(FileSystem& files, const std::string& name, Palette& target) {
  auto file = files.OpenForReading(name, OpenFailure::InOutError);
  // One read for the whole palette. A short file still replaces the records it holds whole before
  // it fails at the first one it does not.
  uint8_t records[3 * 256];
  const size_t delivered = file->ReadAt(0, records, sizeof records);
  for (size_t i = 0; i < delivered / 3; ++i)
    target[i] = records[3 * i] | (records[3 * i + 1] << 8) | (records[3 * i + 2] << 16);
  if (delivered != sizeof records) throw ReadBeyondEnd(*file, sizeof records, delivered);
  file->Close();
}

}  // namespace vexlume
