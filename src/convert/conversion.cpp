#include "convert/conversion.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "convert/color_registers.h"
#include "convert/line_packing.h"
#include "convert/run_warnings.h"
#include "io/failure.h"

namespace vexlume {
namespace {

// Fixes what the stages read of the pictures, and widens or cuts the input to the pixels of LineBytes
// output bytes.
void FixLineGeometry(Conversion& conversion) {
  LoadedPictures& pictures = conversion.Pictures;
  const ConversionModes& modes = conversion.Modes;
  pictures.FiveRegisterMode = modes.ColorMapMode && pictures.ColorMapImage.Width() > 4;
  pictures.FourBitInput = pictures.InputImage.Format() == PixelFormat::FourBit;
  pictures.InputPalette = pictures.InputImage.Entries();
  for (size_t v = 0; v < pictures.InputColors.size(); ++v)
    pictures.InputColors[v] = ColorOf(pictures.InputPalette[v]);
  pictures.PictureWidth = pictures.InputImage.Width();
  pictures.LineBytes = LineBytesFor(pictures.InputImage.Width(), modes.PixelsPerByte());
  pictures.InputImage.SetWidth(uint32_t{pictures.LineBytes} * modes.PixelsPerByte());
}

// Fetch, colour registers, fold, pack: line y into the LineBytes bytes at `packed`.
void ConvertLine(Conversion& conversion, uint32_t y, uint8_t* packed) {
  FetchPixelRow(conversion, y);
  if (conversion.Modes.ColorMapMode) {
    CountUnmatchedPixels(conversion, y);
    ApplyColorRegisters(conversion, y);
  }
  FoldFourIntoThree(conversion.PixelRow, conversion.Pictures.InputImage.Width());
  if (!conversion.Modes.ColorMapMode) CountPixelsLosingBits(conversion);
  PackLine(conversion.PixelRow, conversion.Pictures.LineBytes, PackingFor(conversion.Modes), packed);
}

}  // namespace

uint32_t MaxInputWidth(const ConversionModes& modes) {
  const uint32_t pixelsPerByte = modes.PixelsPerByte();
  return (kPixelRowSize / pixelsPerByte + 1) * pixelsPerByte - 1;
}

std::optional<std::string> SizeRefusal(const IndexedImage& picture, const ConversionModes& modes) {
  const uint32_t maxWidth = MaxInputWidth(modes);
  if (picture.Width() <= maxWidth && picture.Height() <= kMaxLines && picture.HasPixels()) return std::nullopt;
  return "The picture is " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
         " pixels; at most " + std::to_string(maxWidth) + " x " + std::to_string(kMaxLines) +
         " pixels can be converted";
}

ConvertedPicture ConvertPictures(IndexedImage picture, IndexedImage colorMap, const ConversionModes& modes,
                                 TargetColors& target) {
  if (auto reason = SizeRefusal(picture, modes)) throw Failure(FailureKind::PictureTooLarge, *reason);
  // The register stages' tables and work areas are too large for the stack.
  auto conversion = std::make_unique<Conversion>(modes, target);
  conversion->Pictures.InputImage = std::move(picture);
  conversion->Pictures.ColorMapImage = std::move(colorMap);
  FixLineGeometry(*conversion);

  ConvertedPicture result;
  DisplayFiles& files = result.Files;
  files.LineBytes = conversion->Pictures.LineBytes;
  files.Lines = conversion->Pictures.InputImage.Height();
  files.Bitmap.resize(size_t{files.LineBytes} * files.Lines);
  for (uint32_t y = 0; y < files.Lines; ++y)
    ConvertLine(*conversion, y, files.Bitmap.data() + size_t{y} * files.LineBytes);
  files.Trailer = TrailerBytes(*conversion);
  // No line past the picture's last stores an entry, so those bytes stay 0.
  for (size_t r = 0; r < kRegisterCount; ++r)
    std::copy_n(conversion->Registers.LineRegisters[r].begin(), files.Lines, files.Registers.begin() + r * kMaxLines);
  files.InverseCellMap.assign(conversion->Registers.InverseCellMap.begin(),
                     conversion->Registers.InverseCellMap.begin() + size_t{files.LineBytes} * kCellMapFileBands);
  result.Warnings = WarningLines(*conversion);
  return result;
}

std::vector<std::string> ReportLines(unsigned lineBytes, uint32_t lines) {
  return {"Width: " + std::to_string(lineBytes) + " bytes", "Height: " + std::to_string(lines) + " lines"};
}

}  // namespace vexlume
