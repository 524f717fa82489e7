#include "vexlume/command_line.h"

#include <utility>

#include "convert/convert_image.h"
#include "io/file_names.h"
#include "io/failure.h"

namespace vexlume {

void ShowUsage(Console& console, int exitStatus, std::string reason) {
  console.WriteLine("CELLTINT v1.8");
  console.WriteLine("Convert indexed BMP,PNG (8 bits per Pixel) to MIC.");
  console.WriteLine("Usage: vexlume input_file [-p palette][-c color_map] [-r] [-h] [output_file]");
  throw OrderlyStop{exitStatus, std::move(reason)};
}

namespace {

// The next argument as a file name (empty past the last one), which must exist.
const std::string& TakeExistingFileName(Run& run, const std::vector<std::string>& arguments, size_t& index,
                                        std::string& field) {
  field = index + 1 < arguments.size() ? arguments[++index] : std::string();
  if (!run.files.IsExistingFile(field)) {
    run.console.WriteLine("File '" + field + "' not found.");
    throw OrderlyStop{kNotConverted};
  }
  return field;
}

void RememberFileRead(Run& run, const std::string& name) {
  if (auto identity = run.files.Identify(name)) run.filesRead.push_back(*identity);
}

}  // namespace

void ReadCommandLine(Run& run, const std::vector<std::string>& arguments) {
  run.TargetPalette = DefaultPalette;
  if (arguments.empty()) ShowUsage(run.console, kUsageRequested);

  RunOptions& options = run.options;
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string option = UpperCase(arguments[index]);
    if (option == "-P") {
      const std::string& name = TakeExistingFileName(run, arguments, index, options.PaletteFile);
      LoadPaletteFile(run.files, name, run.TargetPalette);
      RememberFileRead(run, name);
    } else if (option == "-C") {
      options.ColorMapMode = true;
      TakeExistingFileName(run, arguments, index, options.ColorMapFile);
    } else if (option == "-R") {
      options.HalveWidth = true;
    } else if (option == "-H") {
      options.OneBitMode = true;
    } else if (options.InputFile.empty()) {
      options.InputFile = arguments[index];
    } else if (options.OutputFile.empty()) {
      options.OutputFile = arguments[index];
    } else {
      ShowUsage(run.console, kUsageError,
                "a third file name \"" + arguments[index] + "\" follows the input \"" + options.InputFile +
                    "\" and the output \"" + options.OutputFile + "\"");
    }
  }

  if (options.InputFile.empty()) ShowUsage(run.console, kUsageError, "no input file is named");
  if (!run.files.IsExistingFile(options.InputFile))
    ShowUsage(run.console, kUsageError, "the input file \"" + options.InputFile + "\" is not an existing file");
  if (options.OutputFile.empty()) options.OutputFile = ChangeExtension(options.InputFile, ".mic");
  run.matcher.emplace(run.TargetPalette);
}

void RunVexlume(Run& run, const std::vector<std::string>& arguments) {
  ReadCommandLine(run, arguments);
  ConvertImage(run);
}

}  // namespace vexlume
