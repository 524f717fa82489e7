// vexlume-view: renders the three files of a converted picture to a PNG as the display shows them.
//
//   vexlume-view input.mic [-p palette] [-h] [-w bytes] [-s scale] [output.png]
//
// The options are read from left to right, in either case and anywhere; a palette file is read the
// moment its option is met, as vexlume does. All three files are read and checked before the PNG is
// created, so a run that fails leaves no output behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "color/palette.h"
#include "io/files.h"
#include "display/display_render.h"
#include "app/run_guard.h"

namespace vexlume {

inline constexpr unsigned kDefaultScale = 2;
inline constexpr unsigned kMaxScale = 16;

struct ViewOptions {
  std::string InputFile;
  std::string OutputFile;
  Palette TargetPalette = DefaultPalette;
  // The palette files read; the output must be none of them.
  std::vector<FileIdentity> palettesRead;
  PixelDepth Depth = PixelDepth::TwoBits;
  // -w: the line width in bytes, for a bitmap file without its cell-map file.
  std::optional<unsigned> LineBytes;
  unsigned Scale = kDefaultScale;
};

// Prints the usage lines and ends the run with `exitStatus`; `reason`, for a command line that cannot
// be used, goes to standard error.
[[noreturn]] void ShowViewUsage(Console& console, int exitStatus, std::string reason = {});

// The options of `arguments` (without the program name). Shows the usage and stops with 0 for no
// arguments, -? and --help, and with 2 for a command line that cannot be used (an argument that starts
// with "-" and is no option among them); stops with 1 after "File 'NAME' not
// found." for a palette file that does not exist.
ViewOptions ReadViewCommandLine(FileSystem& files, Console& console, const std::vector<std::string>& arguments);

// The whole run: the command line, the files, the PNG.
void RunView(FileSystem& files, Console& console, const std::vector<std::string>& arguments);

// RunView with every stop and failure turned into an exit status, failures reported to `errors`.
int RunViewer(const std::vector<std::string>& arguments, const std::string& module, FileSystem& files,
              Console& console, const ErrorOutput& errors);

}  // namespace vexlume
