#include "convert/convert_image.h"

#include <string>
#include <utility>
#include <vector>

#include "convert/conversion.h"
#include "io/failure.h"
#include "io/file_names.h"
#include "io/output_checks.h"

namespace vexlume {
namespace {

enum class PictureFormat { Bmp, Png };

PictureFormat FormatByExtension(const std::string& name) {
  return UpperExtensionOf(name) == ".PNG" ? PictureFormat::Png : PictureFormat::Bmp;
}

IndexedImage LoadPicture(Run& run, const std::string& name, const DecodeLimits& limits) {
  IndexedImage image;
  if (FormatByExtension(name) == PictureFormat::Png)
    image.LoadPng(run.Io.Files, name, limits);
  else
    image.LoadBmp(run.Io.Files, name, limits);
  if (auto identity = run.Io.Files.Identify(name)) run.Io.FilesRead.push_back(*identity);
  return image;
}

void RefuseOtherExtensions(const std::string& name) {
  const std::string extension = UpperExtensionOf(name);
  if (extension == ".PNG" || extension == ".BMP") return;
  throw UsageError{"the input file \"" + name + "\" " +
                   (extension.empty() ? std::string("has no extension")
                                      : "has the extension \"" + ExtensionOf(name) + "\"") +
                   "; only .bmp and .png pictures are converted"};
}

[[noreturn]] void StopForPixelSize(Run& run) {
  run.Io.Output.WriteLine("Only 4,8 bits per Pixel !");
  throw OrderlyStop(kNotConverted);
}

// The three outputs must be three files, none of them one that the run read: creating one would
// destroy what the run still needs, or another output.
void RefuseClashingOutputs(Run& run) {
  const DisplayFileNames names = CompanionNames(run.Options.OutputFile);
  RefuseClashingOutputs(
      run.Io.Files,
      {{"bitmap file", names.Bitmap}, {"register-table file", names.Registers}, {"cell-map file", names.Cells}},
      run.Io.FilesRead);
}

// Before any picture is read: the bitmap file may not take a picture's place, and each output must
// be able to go where it is named (the bitmap file alone when it goes to a device).
void CheckOutputs(Run& run, bool bitmapOnly) {
  const DisplayFileNames names = CompanionNames(run.Options.OutputFile);
  std::vector<NamedOutput> outputs = {{"bitmap file", names.Bitmap}};
  if (!bitmapOnly) outputs.insert(outputs.end(), {{"register-table file", names.Registers}, {"cell-map file", names.Cells}});
  RefusePictureTarget(run.Io.Files, outputs.front());
  CheckOutputFolders(run.Io.Files, outputs);
}

}  // namespace

BitmapTarget BitmapTargetOf(FileSystem& files, const std::string& bitmapName) {
  return IsDeviceTarget(files, bitmapName) ? BitmapTarget::Device : BitmapTarget::File;
}

void StageDisplayFiles(StagedOutputs& outputs, const DisplayFileNames& names, const DisplayFiles& files,
                       BitmapTarget target) {
  const std::vector<uint8_t> bitmap = BitmapFileBytes(files);
  WriteOutput(outputs, names.Bitmap, bitmap.data(), bitmap.size());
  if (target == BitmapTarget::Device) return;
  WriteOutput(outputs, names.Registers, files.Registers.data(), files.Registers.size());
  WriteOutput(outputs, names.Cells, files.InverseCellMap.data(), files.InverseCellMap.size());
}

void ConvertImage(Run& run) {
  const RunOptions& options = run.Options;
  const ConversionModes modes = options.Modes();
  const BitmapTarget target = BitmapTargetOf(run.Io.Files, options.OutputFile);
  CheckOutputs(run, target == BitmapTarget::Device);
  RefuseOtherExtensions(options.InputFile);

  DecodeLimits inputLimits;
  inputLimits.MaxWidth = MaxInputWidth(modes);
  inputLimits.MaxHeight = kMaxLines;
  IndexedImage picture = LoadPicture(run, options.InputFile, inputLimits);
  IndexedImage colorMap;
  if (options.ColorMapMode) {
    // Only the register columns of the lines that the tables hold are ever looked at.
    DecodeLimits mapLimits;
    mapLimits.KeepColumns = kRegisterCount;
    mapLimits.KeepRows = kMaxLines;
    mapLimits.TrueColor = TrueColorPixels::OwnColors;
    colorMap = LoadPicture(run, options.ColorMapFile, mapLimits);
  }

  if (picture.Format() == PixelFormat::Neither) StopForPixelSize(run);
  if (options.ColorMapMode && colorMap.Format() == PixelFormat::Neither) StopForPixelSize(run);
  if (auto reason = SizeRefusal(picture, modes))
    throw Failure(FailureKind::PictureTooLarge, *reason).NamingFile(options.InputFile);

  for (const std::string& line : ReportLines(LineBytesFor(picture.Width(), modes.PixelsPerByte()), picture.Height()))
    run.Io.Output.WriteLine(line);
  RefuseClashingOutputs(run);
  const ConvertedPicture converted = ConvertPictures(std::move(picture), std::move(colorMap), modes, run.Target);

  StagedOutputs outputs(run.Io.Files);
  StageDisplayFiles(outputs, CompanionNames(options.OutputFile), converted.Files, target);
  outputs.Commit();
  for (const std::string& warning : converted.Warnings) run.Warnings(warning + "\r\n");
}

}  // namespace vexlume
