// The target palette and the nearest-colour search.
//
// Colours are ColorValue: red in bits 0-7, green in 8-15, blue in 16-23. A colour is matched in a
// luma/colour-difference space (Y, U, V) by the plain squared distance; the arithmetic is 80-bit
// extended precision with every step rounded as written, because ties between entries depend on it.
//
// That arithmetic comes in two forms that give the same bits: the hardware long double of x86
// processors, and ExtendedFloat in software for every other processor. The choice is made when
// building; on x86 both are built so that they can be checked against each other, and defining
// VEXLUME_SOFT_EXTENDED makes the software form the one used there too.
#pragma once

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <string>

#include "color/extended_float.h"

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define VEXLUME_HARDWARE_EXTENDED 1
#else
#define VEXLUME_HARDWARE_EXTENDED 0
#endif

namespace vexlume {

class FileSystem;

using ColorValue = uint32_t;
using Palette = std::array<ColorValue, 256>;

// The built-in target palette: 16 ramps of 16 colours, grey first.
extern const Palette DefaultPalette;

struct YuvColor {
  double y;
  double u;
  double v;
};

// The forms of the extended arithmetic this build has, and the one the matching uses.
enum class ExtendedArithmetic {
  Software,
#if VEXLUME_HARDWARE_EXTENDED
  Hardware,
#endif
};

#if VEXLUME_HARDWARE_EXTENDED && !defined(VEXLUME_SOFT_EXTENDED)
inline constexpr ExtendedArithmetic kMatchingArithmetic = ExtendedArithmetic::Hardware;
#else
inline constexpr ExtendedArithmetic kMatchingArithmetic = ExtendedArithmetic::Software;
#endif

// Y = (r × 0.299 + g × 0.587) + b × 0.114, U = (b − Y) × 0.565, V = (r − Y) × 0.713, each stored
// as a double; ColorToYuv is the form kMatchingArithmetic names.
YuvColor ColorToYuv(ColorValue color);
YuvColor ColorToYuvSoftware(ColorValue color);
#if VEXLUME_HARDWARE_EXTENDED
YuvColor ColorToYuvHardware(ColorValue color);
#endif

struct PaletteMatch {
  uint8_t index;
  // The squared distance to that entry.
  double distance;
};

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
  std::array<double, 256> y_, u_, v_;
  std::array<uint8_t, 256> index_;
  // Each group's bounding box.
  std::array<double, kGroups> lowY_, highY_, lowU_, highU_, lowV_, highV_;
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
  struct ExtendedYuv {
    ExtendedFloat y;
    ExtendedFloat u;
    ExtendedFloat v;
  };
  PaletteMatch ExhaustiveMatchSoftware(ColorValue color) const;
#if VEXLUME_HARDWARE_EXTENDED
  PaletteMatch ExhaustiveMatchHardware(ColorValue color) const;
#endif

  ExtendedArithmetic arithmetic_;
  std::array<YuvColor, 256> entries_;
  // entries_ converted (exactly) for the software form.
  std::array<ExtendedYuv, 256> extendedEntries_;
  NearestScreen screen_;

  // Colours matched so far and their indices, by open addressing; once it is three quarters full,
  // further colours are matched without being kept. A conversion asks for a few hundred colours.
  static constexpr int kCacheBits = 11;
  static constexpr size_t kCacheSize = size_t{1} << kCacheBits;
  static constexpr uint32_t kNoColor = UINT32_MAX;
  mutable std::array<uint32_t, kCacheSize> cachedColors_;
  mutable std::array<uint8_t, kCacheSize> cachedIndices_;
  mutable size_t cachedCount_ = 0;
};

// Reads 256 records of red, green, blue from the file `name` into `target`. A file shorter than
// 768 bytes fails with "Read beyond end of file" at the first record it cannot read whole; the
// entries before it are replaced by then.
void LoadPaletteFile(FileSystem& files, const std::string& name, Palette& target);

// A target-palette index as the output stores it: bit 0 cleared.
constexpr uint8_t StoredIndex(uint8_t index) { return static_cast<uint8_t>(index & 254); }

}  // namespace vexlume
