#include "vexlume/command_line.h"

#include "app/arguments.h"
#include "app/palette_option.h"
#include "convert/convert_image.h"
#include "io/failure.h"
#include "io/file_names.h"

namespace vexlume {

void ShowUsage(Console& console) {
  console.WriteLine("CELLTINT v1.8");
  console.WriteLine("Convert indexed BMP,PNG (8 bits per Pixel) to MIC.");
  console.WriteLine("Usage: vexlume input_file [-p palette][-c color_map] [-r] [-h] [output_file]");
}

void ReadCommandLine(Run& run, const std::vector<std::string>& arguments) {
  run.Target.TargetPalette = DefaultPalette;
  RunOptions& options = run.Options;
  FileSystem& files = run.Io.Files;
  // An argument that looks like an option but is none is a file name, and so is the missing value
  // of an option at the end: an empty name, which names no file.
  const ReadingRules rules{.EmptyValueAtEnd = true};
  const std::vector<Option> table = {
      {{"-p"}, Takes::Value,
       [&](const Argument& argument) {
         ReadPaletteFile(files, argument.Value, run.Target.TargetPalette, run.Io.FilesRead);
         options.PaletteFile = argument.Value;
       }},
      {{"-c"}, Takes::Value,
       [&](const Argument& argument) {
         options.ColorMapMode = true;
         RequireExistingFile(files, argument.Value);
         options.ColorMapFile = argument.Value;
       }},
      {{"-r"}, Takes::Nothing, [&](const Argument&) { options.HalveWidth = true; }},
      {{"-h"}, Takes::Nothing, [&](const Argument&) { options.OneBitMode = true; }},
      VersionOption(),
  };
  ReadArguments(table, rules, arguments,
                [&](const std::string& plain) { TakeFileName(plain, options.InputFile, options.OutputFile); });

  if (options.InputFile.empty()) throw UsageError{"no input file is named"};
  if (!files.IsExistingFile(options.InputFile))
    throw UsageError{"the input file \"" + options.InputFile + "\" is not an existing file"};
  if (options.OutputFile.empty()) options.OutputFile = ChangeExtension(options.InputFile, ".mic");
  run.Target.Matcher.emplace(run.Target.TargetPalette);
}

void RunVexlume(Run& run, const std::vector<std::string>& arguments) {
  ReadCommandLine(run, arguments);
  ConvertImage(run);
}

}  // namespace vexlume
