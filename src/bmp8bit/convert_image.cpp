/*
 * Turns one picture, plus a colour map picture in ColorMapMode, into a bitmap file and its .col
 * and .inv companions, which are written in either mode. All state passes through the Run: loading
 * checks the pictures and fixes LineBytes and the palette, the bitmap step converts line by line,
 * and the companion step writes out the register tables and cell map held there. The three steps
 * must run in that order, because loading changes the picture's width and the last step renames
 * the output and drops both pictures.
 */
#include "bmp8bit/convert_image.h"

#include <algorithm>
#include <string>

#include "bmp8bit/color_registers.h"
#include "bmp8bit/file_names.h"
#include "bmp8bit/line_packing.h"
#include "io/failure.h"
#include "vexlume/command_line.h"

namespace vexlume {
namespace {

// An input wider than this many pixels would need more than kPixelRowSize pixels per line (up to
// three, or seven, pixels are cut from the right); the register tables hold kMaxLines lines.
uint32_t MaxInputWidth(uint32_t pixelsPerByte) {
  // The largest width that still rounds down to a row that fits: with 4 pixels per byte, up to 3
  // pixels past the last whole byte are accepted and later cut.
  return (kPixelRowSize / pixelsPerByte + 1) * pixelsPerByte - 1;
}

void LoadPicture(Run& run, IndexedImage& image, const std::string& name, bool asPng,
                 const DecodeLimits& limits) {
  if (asPng)
    image.LoadPng(run.files, name, limits);
  else
    image.LoadBmp(run.files, name, limits);
  // The identity recorded here is what the output names are checked against before the first file
  // is created.
  if (auto identity = run.files.Identify(name)) run.filesRead.push_back(*identity);
}

[[noreturn]] void StopForPixelSize(Run& run) {
  run.console.WriteLine("Only 4,8 bits per Pixel !");
  throw OrderlyStop{kNotConverted};
}

void RefuseOversizedInput(const Run& run) {
  const IndexedImage& image = run.InputImage;
  const uint32_t maxWidth = MaxInputWidth(run.PixelsPerByte());
  // This must see the picture's own width, so it runs before LoadPictures replaces it. A picture
  // without pixels is refused too, even when its size is within the limits.
  if (image.Width() <= maxWidth && image.Height() <= kMaxLines && image.HasPixels()) return;
  throw Failure(kPictureTooLarge, "The picture is " + std::to_string(image.Width()) + " x " +
                                      std::to_string(image.Height()) + " pixels; at most " +
                                      std::to_string(maxWidth) + " x " + std::to_string(kMaxLines) +
                                      " pixels can be converted");
}

// Output files must not be any file the run read: creating one would destroy it before it is used.
void RefuseOverwritingInputs(Run& run) {
  const std::string bitmapName = run.options.OutputFile;
  // These names must be derived exactly as WriteCompanionFiles derives them, or the check would
  // cover other files than the ones created.
  const std::string tableName = ChangeExtension(bitmapName, ".col");
  RefuseOverwritingFilesRead(run.files, {bitmapName, tableName, ChangeExtension(tableName, ".inv")}, run.filesRead);
}

}  // namespace

// Whole bytes per line, raised to 32, 40 or 48 when smaller. At 4 pixels per byte, width 163 gives
// 40, width 164 gives 41 and so 48, and width 200 gives 50. A count above 255 does not fit the
// result and gives 0.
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
  if (extension != ".PNG" && extension != ".BMP") ShowUsage(run.console, kUsageError);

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
    // Unlike the input, the colour map may have any extension: whatever is not .PNG is read as
    // BMP.
    LoadPicture(run, run.ColorMapImage, options.ColorMapFile, UpperExtensionOf(options.ColorMapFile) == ".PNG",
                mapLimits);
  }

  // Both pictures are loaded by now, so a colour map that fails to load is reported ahead of an
  // unsupported pixel format in the input.
  if (run.InputImage.Format() == PixelFormat::Neither) StopForPixelSize(run);
  if (options.ColorMapMode && run.ColorMapImage.Format() == PixelFormat::Neither) StopForPixelSize(run);
  RefuseOversizedInput(run);

  run.FiveRegisterMode = options.ColorMapMode && run.ColorMapImage.Width() > 4;
  run.FourBitInput = run.InputImage.Format() == PixelFormat::FourBit;
  run.InputPalette = run.InputImage.Entries();
  for (size_t v = 0; v < run.inputColors.size(); ++v) run.inputColors[v] = ColorOf(run.InputPalette[v]);

  run.LineBytes = LineBytesFor(run.InputImage.Width(), run.PixelsPerByte());
  run.console.WriteLine("Width: " + std::to_string(run.LineBytes) + " bytes");
  run.console.WriteLine("Height: " + std::to_string(run.InputImage.Height()) + " lines");
  // From here on the width is that of the output line. At 4 pixels per byte, 163 pixels become
  // 160, losing three on the right, while 100 pixels (25 bytes, raised to 32) become 128.
  run.InputImage.SetWidth(uint32_t{run.LineBytes} * run.PixelsPerByte());
}

void WriteBitmapFile(Run& run) {
  RefuseOverwritingInputs(run);
  auto file = run.files.Create(run.options.OutputFile);
  const Packing packing = PackingFor(run.options);
  const uint32_t count = run.InputImage.Width();
  for (uint32_t y = 0; y < run.InputImage.Height(); ++y) {
    FetchPixelRow(run, y);
    if (run.options.ColorMapMode) ApplyColorRegisters(run, y);
    FoldFourIntoThree(run.PixelRow, count);
    PackLine(run.PixelRow, run.LineBytes, packing, run.LineBuffer.data());
    file->Write(run.LineBuffer.data(), run.LineBytes);
  }
  run.LineBuffer.fill(0);
  const auto trailer = TrailerBytes(run);
  std::copy(trailer.begin(), trailer.end(), run.LineBuffer.begin());
  file->Write(run.LineBuffer.data(), trailer.size());
  file->Close();
}

void WriteCompanionFiles(Run& run) {
  RunOptions& options = run.options;
  // The run's own output name is replaced, so the bitmap must already be written; afterwards it
  // holds the .inv name.
  options.OutputFile = ChangeExtension(options.OutputFile, ".col");
  auto tableFile = run.files.Create(options.OutputFile);
  const uint32_t lines = run.InputImage.Height();
  for (const auto& table : run.LineRegisters) {
    run.LineBuffer.fill(0);
    // The height is at most kMaxLines, as checked on loading, so the copy fits; the zeros fill
    // each table up to its fixed kMaxLines bytes.
    std::copy_n(table.begin(), lines, run.LineBuffer.begin());
    tableFile->Write(run.LineBuffer.data(), kMaxLines);
  }
  tableFile->Close();

  options.OutputFile = ChangeExtension(options.OutputFile, ".inv");
  auto cellFile = run.files.Create(options.OutputFile);
  cellFile->Write(run.InverseCellMap.data(), size_t{run.LineBytes} * kCellMapFileBands);
  cellFile->Close();

  run.InputImage = IndexedImage();
  run.ColorMapImage = IndexedImage();
}

void ConvertImage(Run& run) {
  LoadPictures(run);
  WriteBitmapFile(run);
  WriteCompanionFiles(run);
}

}  // namespace vexlume
