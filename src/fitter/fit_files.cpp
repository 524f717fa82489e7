#include "fitter/fit_files.h"

#include <functional>
#include <sstream>

#include "convert/convert_image.h"
#include "display/display_files.h"
#include "image/png_writer.h"
#include "io/memory_files.h"

namespace vexlume {
namespace {

constexpr const char* kPictureName = "picture.png";
constexpr const char* kMapName = "map.png";
constexpr const char* kBitmapName = "fit.mic";

// The colour map's columns, for each register in turn (vexlume's rotation 0: register r takes column
// (r + 4) mod 5).
constexpr uint32_t kColumnOfRegister[kMaxRegisters] = {4, 0, 1, 2, 3};

FileBytes IndexedPng(uint32_t width, uint32_t height, const Palette& palette,
                     const std::function<uint8_t(uint32_t x, uint32_t y)>& colorAt) {
  return EncodeIndexedPng(kPictureName, width, height, palette, [&](uint32_t y, uint8_t* row) {
    for (uint32_t x = 0; x < width; ++x) row[x] = colorAt(x, y);
  });
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Runs the conversion over the picture (and map) in memory, as vexlume would over the files.
FitFiles Convert(FitFiles files, const Palette& palette, PixelDepth depth) {
  MemoryFileSystem memory;
  memory.files[kPictureName] = files.picture;
  MemoryConsole console;
  Run run(memory, console);
  run.Options.InputFile = kPictureName;
  run.Options.OutputFile = kBitmapName;
  run.Options.OneBitMode = depth == PixelDepth::OneBit;
  if (!files.map.empty()) {
    memory.files[kMapName] = files.map;
    run.Options.ColorMapMode = true;
    run.Options.ColorMapFile = kMapName;
  }
  run.Target.TargetPalette = palette;
  run.Target.Matcher.emplace(palette);
  ConvertImage(run);

  const DisplayFileNames names = CompanionNames(kBitmapName);
  files.bitmap = memory.files.at(names.bitmap);
  files.registers = memory.files.at(names.registers);
  files.cells = memory.files.at(names.cells);
  files.report = Lines(console.text);
  files.shown = RenderDisplay(ReadDisplayFiles(memory, names, std::nullopt), depth);
  return files;
}

}  // namespace

FitFiles ConvertLayout(const DisplayLayout& layout, const FitTarget& target, RegisterMode mode) {
  FitFiles files;
  files.picture = IndexedPng(layout.pixelsPerLine, layout.lines, target.palette,
                             [&](uint32_t x, uint32_t y) { return ShownIndex(layout, x, y); });
  const uint32_t columns = mode == RegisterMode::Five ? kMaxRegisters : kValueCount;
  files.map = IndexedPng(columns, layout.lines, target.palette, [&](uint32_t column, uint32_t y) {
    const auto& registers = layout.registers[y];
    if (mode == RegisterMode::Four) return registers[column];
    for (uint32_t r = 0; r < kMaxRegisters; ++r)
      if (kColumnOfRegister[r] == column) return registers[r];
    return registers[0];
  });
  return Convert(std::move(files), target.palette, PixelDepth::TwoBits);
}

FitFiles ConvertOneBit(const OneBitLayout& layout, const FitTarget& target) {
  // A pixel of value 1 reaches the file as a 1 and shows colour byte 2 (entry 15); 0 shows byte 3
  // (entry 0). The picture's own palette shows the same two colours.
  Palette twoColors = target.palette;
  twoColors[0] = target.palette[kOneBitOffEntry];
  twoColors[1] = target.palette[kOneBitOnEntry];
  FitFiles files;
  files.picture = IndexedPng(layout.width, layout.lines, twoColors,
                             [&](uint32_t x, uint32_t y) { return layout.bits[size_t{y} * layout.width + x]; });
  return Convert(std::move(files), target.palette, PixelDepth::OneBit);
}

}  // namespace vexlume
