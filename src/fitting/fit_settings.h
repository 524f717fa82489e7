// What a fit is asked for, whichever program asks: the frame, the colours, the search. The option
// table that reads them from arguments is here too, one table for every front end: vexlume-fit adds
// its file names around it, and the studio builds its controls from each entry's form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "color/palette.h"
#include "display/display_format.h"
#include "fit/fit.h"
#include "io/files.h"

namespace vexlume {

// A part of the picture, in its own pixels, that the fit keeps: x and y its top left corner.
struct CropRect {
  uint32_t X = 0, Y = 0, Width = 0, Height = 0;
};

struct FitSettings {
  std::string PaletteFile;    // empty: the built-in palette
  Palette TargetPalette = DefaultPalette;
  std::vector<FileIdentity> PalettesRead;
  uint32_t PixelsPerLine = 160;
  uint32_t MaxLines = 240;
  FrameFit Framing = FrameFit::ScaleToFit;
  std::optional<CropRect> Crop;  // cut from the picture before it is framed
  Gravity Placement = Gravity::Centre;
  PixelShape Pixel = PixelShape::Wide;
  // The border's colour as given: a palette number, or a colour; unset, black.
  std::optional<uint8_t> BackgroundEntry;
  std::optional<ColorValue> BackgroundColor;
  Dithering Dither = Dithering::ErrorDiffusion;
  // A classic kernel choosing the pixels after the search (fs itself only below full strength).
  std::optional<DiffusionKernel> Kernel;
  unsigned DitherStrength = 100;  // percent of the error passed on
  PictureAdjustments Adjustments;
  bool Orient = true;  // --no-orient: the stored pixels as they are
  PixelDepth Depth = PixelDepth::TwoBits;
  RegisterMode Registers = RegisterMode::Five;
  double Distance = kDefaultViewingDistance;  // picture heights
  unsigned Effort = 1;
  double TimeLimit = 0;  // seconds; 0: none
  uint64_t Seed = 1;
  unsigned Threads = 0;  // 0: every core
  // Whether --pixel and --dither-strength were given, for the checks once all options are read.
  bool PixelGiven = false, StrengthGiven = false;
};

// Effort scales the rounds of the search: at the top a fit takes minutes, long past where it gains.
inline constexpr unsigned kMaxEffort = 1000;
// Viewing distances the eye's model is made for, in picture heights.
inline constexpr double kLeastDistance = 1, kGreatestDistance = 20;
// A day: any longer search is a mistake.
inline constexpr double kLeastTime = 0.1, kLongestTime = 86400;

// How an option is shown as a control: a switch, one of a few words, a whole number or a decimal one
// in a range, a rectangle of the picture, a file of the user's, or a short text (a colour, say).
enum class OptionControl { Switch, Choice, WholeNumber, Decimal, Rectangle, File, Text };

struct OptionForm {
  OptionControl Control = OptionControl::Switch;
  std::string Label;                 // a few words, as a control's caption
  std::vector<std::string> Choices;  // Choice: the values, the default first
  double Least = 0, Most = 0;        // WholeNumber, Decimal: the range
  std::string DefaultValue;          // as the option would be written; empty for a switch or none
};

struct SettingOption {
  vexlume::Option Option;
  OptionForm Form;
};

// The options of a fit, each applied to `settings` when it is met. The palette files that -p names
// are only gathered in `palettes`, to be read once the whole command line is known to be usable.
std::vector<SettingOption> FitSettingOptions(FitSettings& settings, std::vector<std::string>& palettes);

// How the fit's options are written: vexlume-fit's command line, in either case, "--width=192" too.
inline constexpr ReadingRules kFitReadingRules{.ValueAfterEquals = true, .RefuseUnknownOptions = true};

// Reads `arguments`, options alone, into `settings` with the table above; the palette files named go
// to `palettes`, unread. A plain argument, like any argument that cannot be used, is a UsageError.
void ReadFitSettings(const std::vector<std::string>& arguments, FitSettings& settings,
                     std::vector<std::string>& palettes);

// The checks that need every option read, and what follows from them (fs below full strength is the
// classic kernel); a UsageError names what does not go together. Run after the palettes are read.
void FinishFitSettings(FitSettings& settings);

// The rectangle "X,Y,W,H" of --crop-rect, its width and height at least 1; a UsageError otherwise.
CropRect CropRectValue(const Argument& argument);

// The table's entries as an array of JSON objects: {"name": "--width", "value": true, "control":
// "choice", "label": ..., "choices": [...], "least": .., "most": .., "default": ...}.
std::string FitOptionsJson();

}  // namespace vexlume
