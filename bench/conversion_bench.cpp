// A whole conversion of the largest picture the converter takes (512 × 256 pixels), from a picture
// already in memory, in each packing and with four- and five-register colour maps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "convert/conversion.h"
#include "convert/convert_image.h"
#include "support/memory_files.h"
#include "support/image_fixtures.h"
#include "vexlume/program.h"

namespace vexlume {
namespace {

using test::PlainBmp;

constexpr uint32_t kWidth = 512;
constexpr uint32_t kHeight = 256;

// Pixel values cycle through 20 colours; on every line values 0..4 shifted by the line are the
// five register colours, so that most pixels match a register.
std::vector<PaletteEntry> BenchPalette() {
  std::vector<PaletteEntry> palette;
  // The multipliers wrap modulo 256 in the casts. As 37 is odd, i * 37 takes each byte value once
  // over the 256 entries, so no two entries share a colour.
  for (unsigned i = 0; i < 256; ++i)
    palette.push_back(PaletteEntry{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 91 + 7),
                                   static_cast<uint8_t>(i * 53 + 11), 0});
  return palette;
}

// Builds the input in memory: pic.bmp, and map.bmp only when mapColumns is not 0. Both use the
// same palette, so equal pixel values mean equal colours.
MemoryFileSystem Pictures(uint32_t width, unsigned mapColumns) {
  MemoryFileSystem files;
  std::vector<uint8_t> values(size_t{width} * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < width; ++x)
      values[y * width + x] = static_cast<uint8_t>((y + (x * 7 + y) % 6) % 256);  // five of six match
  files.Files["pic.bmp"] = PlainBmp(width, kHeight, 8, BenchPalette(), values);
  if (mapColumns) {
    std::vector<uint8_t> map;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (unsigned c = 0; c < mapColumns; ++c) map.push_back(static_cast<uint8_t>((y + c) % 256));
    files.Files["map.bmp"] = PlainBmp(mapColumns, kHeight, 8, BenchPalette(), map);
  }
  return files;
}

void Convert(benchmark::State& state, std::vector<std::string> options, uint32_t width, unsigned mapColumns) {
  MemoryFileSystem files = Pictures(width, mapColumns);
  options.insert(options.begin(), "pic.bmp");
  if (mapColumns) options.insert(options.end(), {"-c", "map.bmp"});
  MemoryConsole console;
  auto ignore = [](std::string_view) {};
  // Check the result before timing it.
  const bool eightPixelsPerByte = std::find(options.begin(), options.end(), "-r") != options.end() ||
                                  std::find(options.begin(), options.end(), "-h") != options.end();
  // 512 pixels take 64 bytes at eight to a byte and 128 at four. With 4 bytes more, the file is
  // 16388 or 32772 bytes long. These figures hold for a width of 512 only.
  const size_t lineBytes = eightPixelsPerByte ? 64 : 128;
  if (RunConverter(options, "vexlume", files, console, ignore) != 0 ||
      files.Files["pic.mic"].size() != lineBytes * kHeight + 4)
    throw std::runtime_error("the benchmark conversion failed");
  for (auto _ : state) {
    // The console collects text, so without this it would grow with the number of iterations.
    console.Text.clear();
    benchmark::DoNotOptimize(RunConverter(options, "vexlume", files, console, ignore));
  }
}

// The conversion core alone: the pictures are loaded (untimed) before each conversion.
void ConvertLoaded(benchmark::State& state, std::vector<std::string> options, uint32_t width, unsigned mapColumns) {
  MemoryFileSystem files = Pictures(width, mapColumns);
  ConversionModes modes;
  // No command line is parsed here, so the modes are set from the same options that the whole run
  // takes.
  modes.HalveWidth = std::find(options.begin(), options.end(), "-r") != options.end();
  modes.OneBitMode = std::find(options.begin(), options.end(), "-h") != options.end();
  modes.ColorMapMode = mapColumns != 0;
  TargetColors target;
  // Built once, outside the loop, so that no iteration pays for constructing the matcher.
  target.Matcher.emplace(target.TargetPalette);
  for (auto _ : state) {
    // The conversion is handed both pictures by move, so each iteration needs freshly loaded ones.
    state.PauseTiming();
    IndexedImage picture, map;
    picture.LoadBmp(files, "pic.bmp");
    if (modes.ColorMapMode) map.LoadBmp(files, "map.bmp");
    state.ResumeTiming();
    const ConvertedPicture converted = ConvertPictures(std::move(picture), std::move(map), modes, target);
    // Staging and committing the output files falls within the timed part.
    StagedOutputs outputs(files);
    StageDisplayFiles(outputs, CompanionNames("pic.mic"), converted.Files, BitmapTarget::File);
    outputs.Commit();
  }
}

// The arguments after the name are the options, the width and the number of map columns, where 0
// means no map.
BENCHMARK_CAPTURE(Convert, TwoBits, {}, 512, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Convert, HalvedWidth, {"-r"}, 512, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Convert, OneBit, {"-h"}, 512, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Convert, FourRegisters, {}, 512, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Convert, FiveRegisters, {}, 512, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ConvertLoaded, TwoBits, {}, 512, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ConvertLoaded, HalvedWidth, {"-r"}, 512, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ConvertLoaded, OneBit, {"-h"}, 512, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ConvertLoaded, FourRegisters, {}, 512, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ConvertLoaded, FiveRegisters, {}, 512, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexlume
