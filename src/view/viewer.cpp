#include "view/viewer.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/arguments.h"
#include "app/option_values.h"
#include "app/palette_option.h"
#include "io/file_names.h"
#include "image/image.h"
#include "io/failure.h"
#include "io/output_checks.h"
#include "io/staged_outputs.h"

namespace vexlume {

void ShowViewUsage(Console& console) {
  console.WriteLine("vexlume-view: show the .mic, .col and .inv files of a converted picture as a PNG.");
  console.WriteLine("Usage: vexlume-view input.mic [-p palette] [-h] [-w bytes] [-s scale] [output.png]");
  console.WriteLine("  -p palette  target palette file of 768 bytes (default: the built-in palette)");
  console.WriteLine("  -h          one bit per pixel");
  console.WriteLine("  -w bytes    line width, 1 to 255, for a .mic without its .inv file");
  console.WriteLine("  -s scale    enlargement, 1 to 16 (default 2)");
  console.WriteLine("  -?, --help  this text");
  console.WriteLine("  --version   the program's name and version");
  console.WriteLine("  --          ends the options: every argument after it is a file name");
}

namespace {

// Creating the PNG over a file that the run reads would destroy it.
void RefuseOverwritingInputs(FileSystem& files, const ViewOptions& options, const DisplayFileNames& names) {
  std::vector<FileIdentity> read = options.PalettesRead;
  for (const std::string* name : {&names.Bitmap, &names.Registers, &names.Cells})
    if (auto identity = files.Identify(*name)) read.push_back(*identity);
  RefuseClashingOutputs(files, {{"picture", options.OutputFile}}, read);
}

}  // namespace

ViewOptions ReadViewCommandLine(FileSystem& files, const std::vector<std::string>& arguments) {
  ViewOptions options;
  std::vector<std::string> palettes;
  const ReadingRules rules{.ValueAfterEquals = true, .RefuseUnknownOptions = true};
  const std::vector<Option> table = {
      HelpOption(),
      VersionOption(),
      {{"-p"}, Takes::Value, [&](const Argument& argument) { palettes.push_back(argument.Value); }},
      {{"-h"}, Takes::Nothing, [&](const Argument&) { options.Depth = PixelDepth::OneBit; }},
      {{"-w"}, Takes::Value,
       [&](const Argument& argument) {
         options.LineBytes = static_cast<unsigned>(WholeNumberValue(argument, 1, kMaxLineBytes));
       }},
      {{"-s"}, Takes::Value,
       [&](const Argument& argument) {
         options.Scale = static_cast<unsigned>(WholeNumberValue(argument, 1, kMaxScale));
       }},
  };
  ReadArguments(table, rules, arguments,
                [&](const std::string& plain) { TakeFileName(plain, options.InputFile, options.OutputFile); });
  for (const std::string& name : palettes) ReadPaletteFile(files, name, options.TargetPalette, options.PalettesRead);
  if (options.InputFile.empty()) throw UsageError{"no input file is named"};
  // The .mic name with ".png" appended: never the picture that the converter read.
  if (options.OutputFile.empty()) options.OutputFile = options.InputFile + ".png";
  return options;
}

void RunView(FileSystem& files, Console& console, const std::vector<std::string>& arguments) {
  const ViewOptions options = ReadViewCommandLine(files, arguments);
  const DisplayFileNames names = CompanionNames(options.InputFile);
  // Before the display files are read: the picture must be able to go where it is named.
  CheckOutputFolders(files, {{"picture", options.OutputFile}});
  const DisplayFiles display = ReadDisplayFiles(files, names, options.LineBytes);
  console.WriteLine("Width: " + std::to_string(display.LineBytes) + " bytes");
  console.WriteLine("Height: " + std::to_string(display.Lines) + " lines");
  const DisplayPicture picture = RenderDisplay(display, options.Depth);

  RefuseOverwritingInputs(files, options, names);
  const unsigned scale = options.Scale;
  const std::vector<uint8_t> png =
      EncodeIndexedPng(options.OutputFile, picture.Width * scale, picture.Height * scale, options.TargetPalette,
                       [&](uint32_t y, uint8_t* row) { ScaledRow(picture, scale, y, row); });
  StagedOutputs outputs(files);
  WriteOutput(outputs, options.OutputFile, png.data(), png.size());
  outputs.Commit();
}

int RunViewer(const std::vector<std::string>& arguments, const std::string& module, FileSystem& files,
              Console& console, const ErrorOutput& errors, ProgressDisplay) {
  static const ProgramInfo kViewer{"vexlume-view", ShowViewUsage, LineEnd::Lf, NotFoundLine::OnErrors};
  return RunGuarded(kViewer, [&] { RunView(files, console, arguments); }, module, console, errors);
}

}  // namespace vexlume
