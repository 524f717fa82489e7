#include "convert/convert_image.h"

#include <algorithm>
#include <string>
#include <vector>

#include "convert/color_registers.h"
#include "io/file_names.h"
#include "convert/line_packing.h"
#include "io/failure.h"
#include "io/staged_outputs.h"
#include "vexlume/command_line.h"

namespace vexlume {
namespace {

// An input wider than this many pixels would need more than kPixelRowSize pixels per line (up to
// three, or seven, pixels are cut from the right); the register tables hold kMaxLines lines.
uint32_t MaxInputWidth(uint32_t pixelsPerByte) {
  return (kPixelRowSize / pixelsPerByte + 1) * pixelsPerByte - 1;
}

void LoadPicture(Run& run, IndexedImage& image, const std::string& name, bool asPng,
                 const DecodeLimits& limits) {
  if (asPng)
    image.LoadPng(run.files, name, limits);
  else
    image.LoadBmp(run.files, name, limits);
  if (auto identity = run.files.Identify(name)) run.filesRead.push_back(*identity);
}

[[noreturn]] void StopForPixelSize(Run& run) {
  run.console.WriteLine("Only 4,8 bits per Pixel !");
  throw OrderlyStop{kNotConverted};
}

void RefuseOversizedInput(const Run& run) {
  const IndexedImage& image = run.InputImage;
  const uint32_t maxWidth = MaxInputWidth(run.PixelsPerByte());
  if (image.Width() <= maxWidth && image.Height() <= kMaxLines && image.HasPixels()) return;
  throw Failure(kPictureTooLarge, "The picture is " + std::to_string(image.Width()) + " x " +
                                      std::to_string(image.Height()) + " pixels; at most " +
                                      std::to_string(maxWidth) + " x " + std::to_string(kMaxLines) +
                                      " pixels can be converted")
      .NamingFile(run.options.InputFile);
}

// The three outputs must be three files, none of them one that the run read: creating one would
// destroy what the run still needs, or another output.
void RefuseClashingOutputs(Run& run) {
  const std::string bitmapName = run.options.OutputFile;
  const std::string tableName = ChangeExtension(bitmapName, ".col");
  RefuseClashingOutputs(run.files,
                        {{"bitmap file", bitmapName},
                         {"register-table file", tableName},
                         {"cell-map file", ChangeExtension(tableName, ".inv")}},
                        run.filesRead);
}

// Every how many pixels one reaches the bitmap file: with -r only the first, third, fifth and seventh
// of every eight do.
uint32_t ReachingStep(const RunOptions& options) { return options.HalveWidth && !options.OneBitMode ? 2 : 1; }

// Counts what the user may not have meant, for the warnings at the end of the run: without a colour
// map, pixel values that lose bits in the packing; with one, pixels that match no register colour.
// Only the picture's own columns count, not those that the widening added.
void CountLossyPixels(Run& run, uint32_t y, PixelRowPhase phase) {
  const uint32_t count = std::min(run.PictureWidth, run.InputImage.Width());
  const uint32_t step = ReachingStep(run.options);
  RunWarnings& warnings = run.warnings;
  if (run.options.ColorMapMode) {
    if (phase != PixelRowPhase::Fetched) return;
    const uint32_t unmatched = CountUnmatchedPixels(run, y, count, step);
    warnings.unmatchedPixels += unmatched;
    warnings.linesWithUnmatchedPixels += unmatched != 0;
    return;
  }
  if (phase != PixelRowPhase::Folded) return;
  const uint8_t largest = run.options.OneBitMode ? 1 : 3;
  for (uint32_t x = 0; x < count; x += step) warnings.pixelsLosingBits += run.PixelRow[x] > largest;
}

std::string Plural(uint64_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

void ReportWarnings(const Run& run) {
  const RunWarnings& warnings = run.warnings;
  if (warnings.pixelsLosingBits != 0) {
    const bool oneBit = run.options.OneBitMode;
    run.warnings.output("Warning: " + Plural(warnings.pixelsLosingBits, "pixel") + " of the picture " +
                        (warnings.pixelsLosingBits == 1 ? "has a value" : "have values") + " above " +
                        (oneBit ? "1" : "3") + "; only " + (oneBit ? "the low bit is" : "the low two bits are") +
                        " kept\r\n");
  }
  if (warnings.unmatchedPixels != 0)
    run.warnings.output("Warning: " + Plural(warnings.unmatchedPixels, "pixel") + " on " +
                        Plural(warnings.linesWithUnmatchedPixels, "line") +
                        " match no register colour of their line; they keep their own values\r\n");
  const uint32_t mapRows = run.ColorMapImage.Height();
  const uint32_t lines = run.InputImage.Height();
  if (run.options.ColorMapMode && mapRows < lines)
    run.warnings.output("Warning: the colour map has " + Plural(mapRows, "row") + " for the picture's " +
                        Plural(lines, "line") + "; lines " + std::to_string(mapRows) + " to " +
                        std::to_string(lines - 1) + " have no register colours\r\n");
}

}  // namespace

uint8_t LineBytesFor(uint32_t width, uint32_t pixelsPerByte) {
  const uint32_t w = width / pixelsPerByte;
  if (w <= 32) return 32;
  if (w <= 40) return 40;
  if (w <= 48) return 48;
  return w <= 255 ? static_cast<uint8_t>(w) : 0;
}

void LoadPictures(Run& run) {
  run.InverseCellMap.fill(0);
  const RunOptions& options = run.options;
  const std::string extension = UpperExtensionOf(options.InputFile);
  if (extension != ".PNG" && extension != ".BMP")
    ShowUsage(run.console, kUsageError,
              "the input file \"" + options.InputFile + "\" " +
                  (extension.empty() ? std::string("has no extension") : "has the extension \"" + ExtensionOf(options.InputFile) + "\"") +
                  "; only .bmp and .png pictures are converted");

  DecodeLimits inputLimits;
  inputLimits.maxWidth = MaxInputWidth(run.PixelsPerByte());
  inputLimits.maxHeight = kMaxLines;
  LoadPicture(run, run.InputImage, options.InputFile, extension == ".PNG", inputLimits);

  if (options.ColorMapMode) {
    // Only the register columns of the lines that the tables hold are ever looked at.
    DecodeLimits mapLimits;
    mapLimits.keepColumns = kRegisterCount;
    mapLimits.keepRows = kMaxLines;
    mapLimits.trueColor = TrueColorPixels::OwnColors;
    LoadPicture(run, run.ColorMapImage, options.ColorMapFile, UpperExtensionOf(options.ColorMapFile) == ".PNG",
                mapLimits);
  }

  if (run.InputImage.Format() == PixelFormat::Neither) StopForPixelSize(run);
  if (options.ColorMapMode && run.ColorMapImage.Format() == PixelFormat::Neither) StopForPixelSize(run);
  RefuseOversizedInput(run);

  run.FiveRegisterMode = options.ColorMapMode && run.ColorMapImage.Width() > 4;
  run.FourBitInput = run.InputImage.Format() == PixelFormat::FourBit;
  run.InputPalette = run.InputImage.Entries();
  for (size_t v = 0; v < run.inputColors.size(); ++v) run.inputColors[v] = ColorOf(run.InputPalette[v]);

  run.PictureWidth = run.InputImage.Width();
  run.LineBytes = LineBytesFor(run.InputImage.Width(), run.PixelsPerByte());
  run.console.WriteLine("Width: " + std::to_string(run.LineBytes) + " bytes");
  run.console.WriteLine("Height: " + std::to_string(run.InputImage.Height()) + " lines");
  run.InputImage.SetWidth(uint32_t{run.LineBytes} * run.PixelsPerByte());
}

void WriteBitmapFile(Run& run, StagedOutputs& outputs) {
  RefuseClashingOutputs(run);
  const Packing packing = PackingFor(run.options);
  const uint32_t count = run.InputImage.Width();
  std::vector<uint8_t> bitmap;
  bitmap.reserve(size_t{run.LineBytes} * run.InputImage.Height() + kTrailerSize);
  for (uint32_t y = 0; y < run.InputImage.Height(); ++y) {
    FetchPixelRow(run, y);
    CountLossyPixels(run, y, PixelRowPhase::Fetched);
    if (run.options.ColorMapMode) ApplyColorRegisters(run, y);
    FoldFourIntoThree(run.PixelRow, count);
    CountLossyPixels(run, y, PixelRowPhase::Folded);
    PackLine(run.PixelRow, run.LineBytes, packing, run.LineBuffer.data());
    bitmap.insert(bitmap.end(), run.LineBuffer.begin(), run.LineBuffer.begin() + run.LineBytes);
  }
  run.LineBuffer.fill(0);
  const auto trailer = TrailerBytes(run);
  std::copy(trailer.begin(), trailer.end(), run.LineBuffer.begin());
  bitmap.insert(bitmap.end(), run.LineBuffer.begin(), run.LineBuffer.begin() + kTrailerSize);
  WriteOutput(outputs, run.options.OutputFile, bitmap.data(), bitmap.size());
}

void WriteCompanionFiles(Run& run, StagedOutputs& outputs) {
  RunOptions& options = run.options;
  options.OutputFile = ChangeExtension(options.OutputFile, ".col");
  std::vector<uint8_t> tables;
  const uint32_t lines = run.InputImage.Height();
  for (const auto& table : run.LineRegisters) {
    run.LineBuffer.fill(0);
    std::copy_n(table.begin(), lines, run.LineBuffer.begin());
    tables.insert(tables.end(), run.LineBuffer.begin(), run.LineBuffer.begin() + kMaxLines);
  }
  WriteOutput(outputs, options.OutputFile, tables.data(), tables.size());

  options.OutputFile = ChangeExtension(options.OutputFile, ".inv");
  WriteOutput(outputs, options.OutputFile, run.InverseCellMap.data(), size_t{run.LineBytes} * kCellMapFileBands);
}

void ConvertImage(Run& run) {
  LoadPictures(run);
  StagedOutputs outputs(run.files);
  WriteBitmapFile(run, outputs);
  WriteCompanionFiles(run, outputs);
  outputs.Commit();
  ReportWarnings(run);
  run.InputImage = IndexedImage();
  run.ColorMapImage = IndexedImage();
}

}  // namespace vexlume
