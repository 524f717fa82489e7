// The nearest-colour search: a colour to the index of the nearest entry of a 256-entry palette, by
// the plain squared distance in (Y, U, V) computed in extended precision (color/yuv.h); among entries
// at equal distance the lowest index wins.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "color/extended_float.h"
#include "color/nearest_screen.h"
#include "color/palette.h"
#include "color/yuv.h"

namespace vexlume {

// An entry's Y, U and V converted (exactly) for the software form.
struct ExtendedYuv {
  ExtendedFloat Y;
  ExtendedFloat U;
  ExtendedFloat V;
};

struct PaletteMatch {
  uint8_t Index;
  // The squared distance to that entry.
  double Distance;
};

// Nearest-entry search over one palette. The entries' Y, U, V are computed once, when the matcher is
// made; that gives the same results as computing them on every call.
//
// NearestPaletteIndex remembers the colours it has matched, so a matcher must not be shared between
// threads.
class ColorMatcher {
 public:
  explicit ColorMatcher(const Palette& palette, ExtendedArithmetic arithmetic = kMatchingArithmetic);
  // The index of the nearest entry; among entries at equal distance the lowest index wins.
  uint8_t NearestPaletteIndex(ColorValue color) const;
  // The same search, never answered from what was matched before, with its distance: NearestScreen
  // picks the entries that can win, and only those are compared in extended precision.
  PaletteMatch NearestMatch(ColorValue color) const;
  // The same result by comparing every entry in extended precision (the software form leaves out
  // entries that provably cannot win, by a test of its own): the reference that NearestMatch is
  // checked against.
  PaletteMatch ExhaustiveMatch(ColorValue color) const;

 private:
  PaletteMatch ExhaustiveMatchSoftware(ColorValue color) const;
#if VEXLUME_HARDWARE_EXTENDED
  PaletteMatch ExhaustiveMatchHardware(ColorValue color) const;
#endif

  const NearestScreen& Screen() const;

  ExtendedArithmetic Arithmetic_;
  std::array<YuvColor, 256> Entries_;
  // Entries_ converted (exactly) for the software form.
  std::array<ExtendedYuv, 256> ExtendedEntries_;
  // Made when first needed: the first few colours are matched exhaustively (the same result), which
  // costs less than making the screen for a run that matches only a handful.
  static constexpr size_t kExhaustiveMatches = 24;
  mutable std::optional<NearestScreen> Screen_;
  mutable size_t ExhaustiveMatches_ = 0;

  // Colours matched so far and their indices, by open addressing; once it is three quarters full,
  // further colours are matched without being kept. A conversion asks for a few hundred colours.
  static constexpr int kCacheBits = 11;
  static constexpr size_t kCacheSize = size_t{1} << kCacheBits;
  static constexpr uint32_t kNoColor = UINT32_MAX;
  mutable std::array<uint32_t, kCacheSize> CachedColors_;
  mutable std::array<uint8_t, kCacheSize> CachedIndices_;
  mutable size_t CachedCount_ = 0;
};

}  // namespace vexlume
