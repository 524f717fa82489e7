#include "color/nearest_screen.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlume {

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
  double YuvColor::*widest = &YuvColor::Y;
  double widestSpread = -1;
  for (double YuvColor::*axis : {&YuvColor::Y, &YuvColor::U, &YuvColor::V}) {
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
  std::iota(Index_.begin(), Index_.end(), 0);
  SplitIntoGroups(entries, Index_.data(), Index_.size());
  for (size_t j = 0; j < Index_.size(); ++j) {
    Y_[j] = entries[Index_[j]].Y;
    U_[j] = entries[Index_[j]].U;
    V_[j] = entries[Index_[j]].V;
  }
  for (size_t group = 0; group < kGroups; ++group) {
    auto bounds = [&](const std::array<double, 256>& values, double& low, double& high) {
      const auto first = values.begin() + static_cast<ptrdiff_t>(group * kGroupSize);
      const auto [lowest, highest] = std::minmax_element(first, first + kGroupSize);
      low = *lowest;
      high = *highest;
    };
    bounds(Y_, LowY_[group], HighY_[group]);
    bounds(U_, LowU_[group], HighU_[group]);
    bounds(V_, LowV_[group], HighV_[group]);
  }
}

double NearestScreen::GroupDistances(size_t group, const YuvColor& query, std::array<double, 256>& distances) const {
  const DoublePair queryY = {query.Y, query.Y}, queryU = {query.U, query.U}, queryV = {query.V, query.V};
  DoublePair smallest = {INFINITY, INFINITY};
  for (size_t j = group * kGroupSize; j < (group + 1) * kGroupSize; j += kPairLanes) {
    const DoublePair dy = LoadPair(&Y_[j]) - queryY, du = LoadPair(&U_[j]) - queryU, dv = LoadPair(&V_[j]) - queryV;
    const DoublePair distance = (dy * dy + du * du) + dv * dv;
    StorePair(&distances[j], distance);
    smallest = Smaller(smallest, distance);
  }
  return std::min(smallest[0], smallest[1]);
}

size_t NearestScreen::FindCandidates(const YuvColor& query, std::array<uint8_t, 256>& candidates) const {
  static_assert(kGroups % kPairLanes == 0 && kGroupSize % kPairLanes == 0 && kGroups <= 64);
  const DoublePair queryY = {query.Y, query.Y}, queryU = {query.U, query.U}, queryV = {query.V, query.V};
  const DoublePair zero = {0, 0};
  std::array<double, kGroups> floors;
  DoublePair lowestFloors = {INFINITY, INFINITY};
  for (size_t group = 0; group < kGroups; group += kPairLanes) {
    const DoublePair gapY = Larger(Larger(LoadPair(&LowY_[group]) - queryY, queryY - LoadPair(&HighY_[group])), zero);
    const DoublePair gapU = Larger(Larger(LoadPair(&LowU_[group]) - queryU, queryU - LoadPair(&HighU_[group])), zero);
    const DoublePair gapV = Larger(Larger(LoadPair(&LowV_[group]) - queryV, queryV - LoadPair(&HighV_[group])), zero);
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
      candidates[count] = Index_[j];
      count += distances[j] <= reach;
    }
  }
  return count;
}

}  // namespace vexlume
