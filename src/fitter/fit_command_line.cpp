#include "fitter/fit_command_line.h"

#include <cstdio>
#include <utility>

#include "app/arguments.h"
#include "app/option_values.h"
#include "app/palette_option.h"
#include "io/failure.h"
#include "io/file_names.h"

namespace vexlume {

void ShowFitUsage(Console& console) {
  console.WriteLine("vexlume-fit: fit any picture to the display, as vexlume's three files.");
  console.WriteLine("Reads PNG, BMP, JPEG, WebP, GIF, TIFF, HEIF/HEIC and AVIF, known by their content:");
  console.WriteLine("turned upright as their Exif orientation says, their colour profiles made sRGB,");
  console.WriteLine("transparent pixels drawn over the background colour in linear light.");
  console.WriteLine("Usage: vexlume-fit input [output.mic] [options]");
  console.WriteLine("       vexlume-fit --out-dir DIR input... [options]");
  console.WriteLine("  --width 128|160|192   pixels a line (default 160; a pixel is twice as wide as tall)");
  console.WriteLine("  --lines N             at most N lines, 1 to 256 (default 240)");
  console.WriteLine("  --scale fit|fill|stretch|none   all of it (default), fill the frame cutting what does");
  console.WriteLine("                        not fit, stretch to the frame, or its pixels one for one");
  console.WriteLine("                        (fit: one within the frame is enlarged by a whole factor only)");
  console.WriteLine("  --crop                the same as --scale fill");
  console.WriteLine("  --crop-rect X,Y,W,H   fit only that part of the picture, in its own pixels");
  console.WriteLine("  --gravity G           where bands or the cut fall: centre (default), center, top, bottom,");
  console.WriteLine("                        left, right, top-left, top-right, bottom-left, bottom-right");
  console.WriteLine("  --pixel wide|square   with --scale none: a picture pixel is one display pixel (default),");
  console.WriteLine("                        or half of one (two across make it)");
  console.WriteLine("  --background COLOUR   the border outside the picture: #RRGGBB or palette number 0-255");
  console.WriteLine("                        (default black, matched to the palette); transparent pixels");
  console.WriteLine("                        are drawn over it");
  console.WriteLine("  --no-orient           keep the pixels as stored, whatever the orientation says");
  console.WriteLine("  --dither fs|ordered|none   error diffusion (default), an ordered pattern, or none;");
  console.WriteLine("                        or the kernels atkinson, jjn, stucki, sierra, sierra2, sierra-lite");
  console.WriteLine("  --dither-strength P   percent of the error passed on, 0 to 100 (default 100)");
  console.WriteLine("  --brightness P --saturation P   percent, 100 unchanged (HSL lightness and saturation)");
  console.WriteLine("  --contrast P          percent around mid-grey, 100 unchanged (on sRGB values)");
  console.WriteLine("  --gamma G             0.1 to 10, 1 unchanged: each sRGB value v becomes v^(1/G)");
  console.WriteLine("  --registers 4|5       colours a line: four, or five with the cell map (default 5)");
  console.WriteLine("  --distance H          the viewing distance in picture heights, 1 to 20 (default 6):");
  console.WriteLine("                        the fit makes the picture look best from there");
  console.WriteLine("  --effort N            1 (default) to 1000: longer searches for better pictures,");
  console.WriteLine("                        the same bytes on every machine");
  console.WriteLine("  --time SECONDS        search for at most that long (0.1 to 86400), keeping the best;");
  console.WriteLine("                        the result depends on the machine's speed");
  console.WriteLine("  --seed S              the search's seed (default 1); --threads T (default: all cores)");
  console.WriteLine("  --one-bit             one bit a pixel, black and white (as vexlume -h)");
  console.WriteLine("  -p palette            target palette file of 768 bytes (default: the built-in palette)");
  console.WriteLine("  --preview view.png    also write what vexlume-view draws");
  console.WriteLine("  --picture p.png --map m.png   also write the picture and colour map for vexlume");
  console.WriteLine("  --out-dir DIR         fit every input to DIR/NAME.mic (.col, .inv), NAME the input's");
  console.WriteLine("                        name without folder and extension; --preview view.png writes");
  console.WriteLine("                        DIR/NAME-view.png, and so --picture and --map");
  console.WriteLine("  Ctrl-C                writes the best picture so far, then stops (exit status 130)");
  console.WriteLine("  -?, --help            this text");
  console.WriteLine("  --version             the program's name and version");
  console.WriteLine("  --                    ends the options: every argument after it is a file name");
  console.WriteLine("A long option's value may also follow it after \"=\", as in --width=192.");
}

FitCommand ReadFitCommandLine(FileSystem& files, const std::vector<std::string>& arguments) {
  FitCommand command;
  std::vector<std::string> palettes;
  std::vector<std::string> names;
  using Arg = const Argument&;
  std::vector<Option> table = {HelpOption(), VersionOption()};
  for (SettingOption& entry : FitSettingOptions(command, palettes)) table.push_back(std::move(entry.Option));
  const std::vector<Option> fileOptions = {
      {{"--preview"}, Takes::Value, [&](Arg a) { command.PreviewFile = a.Value; }},
      {{"--picture"}, Takes::Value, [&](Arg a) { command.PictureFile = a.Value; }},
      {{"--map"}, Takes::Value, [&](Arg a) { command.MapFile = a.Value; }},
      {{"--out-dir"}, Takes::Value,
       [&](Arg a) {
         if (a.Value.empty()) throw UsageError{"the option --out-dir needs a folder name"};
         command.OutDir = a.Value;
       }},
  };
  table.insert(table.end(), fileOptions.begin(), fileOptions.end());
  ReadArguments(table, kFitReadingRules, arguments, [&](const std::string& plain) {
    // Whether the names are inputs and an output is known only at the end: --out-dir may come last.
    // An empty name holds no place: the next name takes the input's or the output's.
    if (names.size() <= 2 && !names.empty() && names.back().empty())
      names.back() = plain;
    else
      names.push_back(plain);
  });
  for (const std::string& name : palettes) ReadPaletteFile(files, name, command.TargetPalette, command.PalettesRead);
  if (!palettes.empty()) command.PaletteFile = palettes.back();
  FinishFitSettings(command);
  if (command.OutDir.empty() && names.size() > 2)
    throw UsageError{"a third file name \"" + names[2] + "\" follows the input \"" + names[0] + "\" and the output \"" +
                     names[1] + "\""};
  if (names.empty() || names[0].empty()) throw UsageError{"no input file is named"};
  for (const std::string& name : command.OutDir.empty() ? std::vector<std::string>{names[0]} : names)
    if (!files.IsExistingFile(name)) throw UsageError{"the input file \"" + name + "\" is not an existing file"};
  if (!command.OutDir.empty()) {
    command.InputFiles = std::move(names);
    return command;
  }
  command.InputFile = names[0];
  command.OutputFile = names.size() > 1 && !names[1].empty() ? names[1] : ChangeExtension(command.InputFile, ".mic");
  return command;
}

}  // namespace vexlume
