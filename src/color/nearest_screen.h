// The first part of every nearest-colour search: the entries that can win, found by plain double
// arithmetic, which is many times faster than the extended form that decides among them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "color/yuv.h"

namespace vexlume {

// Narrows a nearest-entry search down to the entries that can win it, by plain double arithmetic,
// which is many times faster than the extended form. The entries are kept in groups of neighbours,
// each with its bounding box in (Y, U, V), so that most groups are passed over by their box alone.
// Why no entry it leaves out can win is set out beside FindCandidates.
class NearestScreen {
 public:
  // Eight neighbours a group: small boxes, and few enough groups that bounding them all is cheap.
  static constexpr size_t kGroupSize = 8;
  static constexpr size_t kGroups = 256 / kGroupSize;

  explicit NearestScreen(const std::array<YuvColor, 256>& entries);
  // Writes to `candidates`, in no particular order, the indices of the entries that can be nearest
  // to `query` in the extended arithmetic: every entry at the smallest extended distance is among
  // them. Returns how many there are, at least one.
  size_t FindCandidates(const YuvColor& query, std::array<uint8_t, 256>& candidates) const;

 private:
  // The smallest distance in double arithmetic from `query` to the entries of `group`, each
  // written to `distances` at its place in group order.
  double GroupDistances(size_t group, const YuvColor& query, std::array<double, 256>& distances) const;

  // The entries in group order, and their palette indices.
  std::array<double, 256> Y_, U_, V_;
  std::array<uint8_t, 256> Index_;
  // Each group's bounding box.
  std::array<double, kGroups> LowY_, HighY_, LowU_, HighU_, LowV_, HighV_;
};

}  // namespace vexlume
