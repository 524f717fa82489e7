// The nearest-colour search, and the colour conversion it starts with, in each form of the extended
// arithmetic that this processor has. Searches run over the default palette, whose ramps put many
// entries close together, and over a palette of random colours.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "color/color_matching.h"
#include "color/palette.h"

namespace vexlume {
namespace {

std::vector<ColorValue> RandomColors() {
  std::mt19937 random(1);
  std::vector<ColorValue> colors(4096);
  for (auto& color : colors) color = random() & 0xFFFFFF;
  return colors;
}

Palette RandomPalette() {
  std::mt19937 random(2);
  Palette palette;
  for (auto& entry : palette) entry = random() & 0xFFFFFF;
  return palette;
}

enum class PaletteKind { Default, Random };

// One search per iteration, never answered from the matcher's memory of earlier colours.
template <PaletteMatch (ColorMatcher::*kSearch)(ColorValue) const>
void Search(benchmark::State& state, ExtendedArithmetic arithmetic, PaletteKind kind) {
  const ColorMatcher matcher(kind == PaletteKind::Default ? DefaultPalette : RandomPalette(), arithmetic);
  const std::vector<ColorValue> colors = RandomColors();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize((matcher.*kSearch)(colors[next]));
    next = (next + 1) % colors.size();
  }
}

// NearestMatch, and the exhaustive search it stands for.
void Screened(benchmark::State& state, ExtendedArithmetic arithmetic, PaletteKind kind) {
  Search<&ColorMatcher::NearestMatch>(state, arithmetic, kind);
}

void Exhaustive(benchmark::State& state, ExtendedArithmetic arithmetic, PaletteKind kind) {
  Search<&ColorMatcher::ExhaustiveMatch>(state, arithmetic, kind);
}

void Convert(benchmark::State& state, YuvColor (*convert)(ColorValue)) {
  const std::vector<ColorValue> colors = RandomColors();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(convert(colors[next]));
    next = (next + 1) % colors.size();
  }
}

void MakeMatcher(benchmark::State& state, ExtendedArithmetic arithmetic) {
  for (auto _ : state) {
    const ColorMatcher matcher(DefaultPalette, arithmetic);
    benchmark::DoNotOptimize(&matcher);
  }
}

#if VEXLUME_HARDWARE_EXTENDED
BENCHMARK_CAPTURE(Screened, Hardware/Default, ExtendedArithmetic::Hardware, PaletteKind::Default);
BENCHMARK_CAPTURE(Screened, Hardware/Random, ExtendedArithmetic::Hardware, PaletteKind::Random);
#endif
BENCHMARK_CAPTURE(Screened, Software/Default, ExtendedArithmetic::Software, PaletteKind::Default);
BENCHMARK_CAPTURE(Screened, Software/Random, ExtendedArithmetic::Software, PaletteKind::Random);
#if VEXLUME_HARDWARE_EXTENDED
BENCHMARK_CAPTURE(Exhaustive, Hardware/Default, ExtendedArithmetic::Hardware, PaletteKind::Default);
BENCHMARK_CAPTURE(Exhaustive, Hardware/Random, ExtendedArithmetic::Hardware, PaletteKind::Random);
#endif
BENCHMARK_CAPTURE(Exhaustive, Software/Default, ExtendedArithmetic::Software, PaletteKind::Default);
BENCHMARK_CAPTURE(Exhaustive, Software/Random, ExtendedArithmetic::Software, PaletteKind::Random);
#if VEXLUME_HARDWARE_EXTENDED
BENCHMARK_CAPTURE(Convert, Hardware, ColorToYuvHardware);
#endif
BENCHMARK_CAPTURE(Convert, Software, ColorToYuvSoftware);
#if VEXLUME_HARDWARE_EXTENDED
BENCHMARK_CAPTURE(MakeMatcher, Hardware, ExtendedArithmetic::Hardware)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK_CAPTURE(MakeMatcher, Software, ExtendedArithmetic::Software)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexlume
