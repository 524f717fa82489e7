// The nearest-colour search over the default palette, and the colour conversion it starts with, in
// each form of the extended arithmetic that this processor has.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "color/palette.h"

namespace vexlume {
namespace {

std::vector<ColorValue> RandomColors() {
  std::mt19937 random(1);
  std::vector<ColorValue> colors(4096);
  for (auto& color : colors) color = random() & 0xFFFFFF;
  return colors;
}

// One search per iteration, never answered from the matcher's memory of earlier colours.
void Search(benchmark::State& state, ExtendedArithmetic arithmetic) {
  const ColorMatcher matcher(DefaultPalette, arithmetic);
  const std::vector<ColorValue> colors = RandomColors();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(matcher.NearestMatch(colors[next]));
    next = (next + 1) % colors.size();
  }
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
BENCHMARK_CAPTURE(Search, Hardware, ExtendedArithmetic::Hardware)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK_CAPTURE(Search, Software, ExtendedArithmetic::Software)->Unit(benchmark::kMicrosecond);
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
