#include "vexlume/command_line.h"

#include <utility>

#include "color/palette_file.h"
#include "convert/convert_image.h"
#include "io/failure.h"
#include "io/file_names.h"

namespace vexlume {

void ShowUsage(Console& console, int exitStatus, std::string reason) {
  console.WriteLine("CELLTINT v1.8");
  console.WriteLine("Convert indexed BMP,PNG (8 bits per Pixel) to MIC.");
  console.WriteLine("Usage: vexlume input_file [-p palette][-c color_map] [-r] [-h] [output_file]");
  throw OrderlyStop(exitStatus, std::move(reason));
}

namespace {

// The argument after the option at `index` (empty past the last one), which is taken as a file name
// whatever it looks like, and which must exist.
std::string NextExistingFileName(Run& run, const std::vector<std::string>& arguments, size_t& index) {
  const std::string name = index + 1 < arguments.size() ? arguments[++index] : std::string();
  if (!run.Io.Files.IsExistingFile(name)) {
    run.Io.Output.WriteLine("File '" + name + "' not found.");
    throw OrderlyStop(kNotConverted);
  }
  return name;
}

void RememberFileRead(Run& run, const std::string& name) {
  if (auto identity = run.Io.Files.Identify(name)) run.Io.FilesRead.push_back(*identity);
}

}  // namespace

void ReadCommandLine(Run& run, const std::vector<std::string>& arguments) {
  run.Target.TargetPalette = DefaultPalette;
  if (arguments.empty()) ShowUsage(run.Io.Output, kUsageRequested);

  RunOptions& options = run.Options;
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string option = UpperCase(arguments[index]);
    if (option == "-P") {
      options.PaletteFile = NextExistingFileName(run, arguments, index);
      LoadPaletteFile(run.Io.Files, options.PaletteFile, run.Target.TargetPalette);
      RememberFileRead(run, options.PaletteFile);
    } else if (option == "-C") {
      options.ColorMapMode = true;
      options.ColorMapFile = NextExistingFileName(run, arguments, index);
    } else if (option == "-R") {
      options.HalveWidth = true;
    } else if (option == "-H") {
      options.OneBitMode = true;
    } else if (options.InputFile.empty()) {
      options.InputFile = arguments[index];
    } else if (options.OutputFile.empty()) {
      options.OutputFile = arguments[index];
    } else {
      throw UsageError{"a third file name \"" + arguments[index] + "\" follows the input \"" + options.InputFile +
                       "\" and the output \"" + options.OutputFile + "\""};
    }
  }

  if (options.InputFile.empty()) throw UsageError{"no input file is named"};
  if (!run.Io.Files.IsExistingFile(options.InputFile))
    throw UsageError{"the input file \"" + options.InputFile + "\" is not an existing file"};
  if (options.OutputFile.empty()) options.OutputFile = ChangeExtension(options.InputFile, ".mic");
  run.Target.Matcher.emplace(run.Target.TargetPalette);
}

void RunVexlume(Run& run, const std::vector<std::string>& arguments) {
  try {
    ReadCommandLine(run, arguments);
    ConvertImage(run);
  } catch (const UsageError& error) {
    ShowUsage(run.Io.Output, kUsageError, error.reason);
  }
}

}  // namespace vexlume
