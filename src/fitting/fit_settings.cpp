/*
 * Turns written options into a FitSettings and describes the same options as JSON. One table
 * serves both: each entry joins an option and a lambda that stores its value with the form a
 * control is built from. ReadFitSettings applies the arguments in the order written, so a later
 * option overwrites a field an earlier one set, and FinishFitSettings then checks the combinations
 * that no single option can judge. The lambdas refer to the caller's settings and palette list, so
 * both must outlive the table.
 */
#include "fitting/fit_settings.h"

#include <cstdio>

#include "app/json_text.h"
#include "app/option_values.h"
#include "io/failure.h"

namespace vexlume {
namespace {

// The choice is the word's position in the --dither list: 0 to 2 pick a kind of dithering, 3 to 8
// error diffusion with a named kernel. "atkinson" is 3, so it takes kKernels[0]. The word list and
// both arrays must keep the same order.
void SetDithering(FitSettings& settings, size_t choice) {
  constexpr Dithering kDitherings[] = {Dithering::ErrorDiffusion, Dithering::Ordered, Dithering::None};
  constexpr DiffusionKernel kKernels[] = {DiffusionKernel::Atkinson, DiffusionKernel::JarvisJudiceNinke,
                                          DiffusionKernel::Stucki,   DiffusionKernel::Sierra,
                                          DiffusionKernel::Sierra2,  DiffusionKernel::SierraLite};
  settings.Dither = choice < 3 ? kDitherings[choice] : Dithering::ErrorDiffusion;
  // Drops the kernel of an earlier --dither, so "--dither stucki --dither fs" ends with none,
  // which is how FinishFitSettings recognises fs.
  settings.Kernel.reset();
  if (choice >= 3) settings.Kernel = kKernels[choice - 3];
}

// Centre stands twice because --gravity accepts two spellings, at positions 0 and 1. The index is
// not checked, so it must be below 10.
Gravity GravityOf(size_t choice) {
  constexpr Gravity kGravities[] = {Gravity::Centre, Gravity::Centre,     Gravity::Top,        Gravity::Bottom,
                                    Gravity::Left,   Gravity::Right,      Gravity::TopLeft,    Gravity::TopRight,
                                    Gravity::BottomLeft, Gravity::BottomRight};
  return kGravities[choice];
}

// A decimal number from `least` to `most` of up to six digits after the point, read without the
// locale.
double DecimalValue(const Argument& argument, double least, double most) {
  const std::string& text = argument.Value;
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  // An empty whole part counts as 0, so ".5" is read as 0.5.
  const auto wholePart = WholeNumberFrom(whole.empty() ? "0" : whole, 0, 1000000);
  const auto fractionPart = fraction.empty() ? std::optional<uint64_t>(0) : WholeNumberFrom(fraction, 0, 999999);
  double value = 0;
  // Refuses an empty text, a lone point, a point with nothing after it and more than six digits
  // behind it.
  if (wholePart && fractionPart && fraction.size() <= 6 && !(whole.empty() && fraction.empty()) &&
      !(point != std::string::npos && fraction.empty())) {
    double scale = 1;
    // The scale follows the number of digits: "2.25" gives 2 + 25 / 100.
    for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    value = double(*wholePart) + double(*fractionPart) / scale;
    // A number out of range falls through to the same error as text that is no number.
    if (value >= least && value <= most) return value;
  }
  char range[64];
  std::snprintf(range, sizeof range, "%g to %g", least, most);
  throw UsageError{"the option " + argument.Written + " takes a number from " + range + ", not \"" + text + "\""};
}

// #RRGGBB as a colour value (red in the low byte), or a palette number.
void SetBackground(FitSettings& settings, const Argument& argument) {
  const std::string& text = argument.Value;
  // Clearing both first leaves at most one set, so the last --background wins even over one of the
  // other kind.
  settings.BackgroundColor.reset();
  settings.BackgroundEntry.reset();
  if (text.size() == 7 && text[0] == '#') {
    uint32_t rgb = 0;
    bool hex = true;
    for (size_t i = 1; i < 7; ++i) {
      const char c = text[i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      // A bad digit only marks the text here; the loop runs on with 0 in its place, and the error
      // is thrown at the end.
      if (digit < 0) hex = false;
      rgb = rgb * 16 + uint32_t(digit < 0 ? 0 : digit);
    }
    if (hex) {
      // Red was read into the highest of the three bytes, so the outer two change places: #102030
      // is read as 0x102030 and stored as 0x302010.
      settings.BackgroundColor = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
      return;
    }
  } else if (const auto number = WholeNumberFrom(text, 0, 255)) {
    settings.BackgroundEntry = uint8_t(*number);
    return;
  }
  throw UsageError{"the option " + argument.Written + " takes a colour as #RRGGBB or a palette number from 0 to 255, not \"" +
                   text + "\""};
}

// A bound as JSON writes it: whole numbers without a point, 0.1 as 0.1.
std::string NumberText(double value) {
  char text[32];
  // Fifteen significant digits hide the binary rounding of 0.1, yet write UINT32_MAX in full as
  // 4294967295, without an exponent.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

const char* ControlName(OptionControl control) {
  switch (control) {
    case OptionControl::Switch: return "switch";
    case OptionControl::Choice: return "choice";
    case OptionControl::WholeNumber: return "number";
    case OptionControl::Decimal: return "decimal";
    case OptionControl::Text: return "text";
    case OptionControl::Rectangle: return "rectangle";
    case OptionControl::File: return "file";
  }
  // Reached only by a value that is none of the enumerators.
  return "switch";
}

}  // namespace

// Checks the form of the text only; whether the rectangle lies inside the picture is not tested
// here.
CropRect CropRectValue(const Argument& argument) {
  // It throws, so the code after a call relies on the check having held, as the use of *number
  // does.
  const auto refuse = [&] {
    throw UsageError{"the option " + argument.Written + " takes X,Y,W,H, four whole numbers in the picture's pixels "
                     "with W and H at least 1, not \"" + argument.Value + "\""};
  };
  uint64_t numbers[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = argument.Value.find(',', start);
    // A comma must follow the first three numbers and not the fourth: "1,2,3" is refused at i = 2,
    // "1,2,3,4,5" at i = 3.
    if ((i < 3) != (comma != std::string::npos)) refuse();
    const std::string part = argument.Value.substr(start, i < 3 ? comma - start : std::string::npos);
    // X and Y may be 0, W and H may not. The upper bound lets the casts below keep the whole
    // value.
    const auto number = WholeNumberFrom(part, i < 2 ? 0 : 1, UINT32_MAX);
    if (!number) refuse();
    numbers[i] = *number;
    // After the fourth number this wraps round to 0, but the loop ends there and start is not used
    // again.
    start = comma + 1;
  }
  return {uint32_t(numbers[0]), uint32_t(numbers[1]), uint32_t(numbers[2]), uint32_t(numbers[3])};
}

std::vector<SettingOption> FitSettingOptions(FitSettings& settings, std::vector<std::string>& palettes) {
  using Arg = const Argument&;
  using C = OptionControl;
  return {
      {{{"--width"}, Takes::Value,
        [&](Arg a) { settings.PixelsPerLine = 128 + 32 * uint32_t(ChoiceValue(a, {"128", "160", "192"})); }},
       {C::Choice, "pixels a line", {"160", "128", "192"}, 0, 0, "160"}},
      {{{"--lines"}, Takes::Value, [&](Arg a) { settings.MaxLines = uint32_t(WholeNumberValue(a, 1, 256)); }},
       {C::WholeNumber, "lines, at most", {}, 1, 256, "240"}},
      {{{"--scale"}, Takes::Value,
        [&](Arg a) {
          constexpr FrameFit kFits[] = {FrameFit::ScaleToFit, FrameFit::CropToFill, FrameFit::Stretch, FrameFit::PixelForPixel};
          // --crop writes this field too, so the later of the two decides.
          settings.Framing = kFits[ChoiceValue(a, {"fit", "fill", "stretch", "none"})];
        }},
       {C::Choice, "scale", {"fit", "fill", "stretch", "none"}, 0, 0, "fit"}},
      {{{"--crop"}, Takes::Nothing, [&](Arg) { settings.Framing = FrameFit::CropToFill; }},
       {C::Switch, "crop to fill the frame", {}, 0, 0, ""}},
      {{{"--crop-rect"}, Takes::Value, [&](Arg a) { settings.Crop = CropRectValue(a); }},
       {C::Rectangle, "part of the picture", {}, 0, 0, ""}},
      {{{"--gravity"}, Takes::Value,
        [&](Arg a) {
          settings.Placement = GravityOf(ChoiceValue(a, {"centre", "center", "top", "bottom", "left", "right", "top-left",
                                                         "top-right", "bottom-left", "bottom-right"}));
        }},
       {C::Choice, "gravity", {"centre", "top", "bottom", "left", "right", "top-left", "top-right", "bottom-left",
                               "bottom-right"}, 0, 0, "centre"}},
      {{{"--pixel"}, Takes::Value,
        [&](Arg a) {
          settings.Pixel = ChoiceValue(a, {"wide", "square"}) == 0 ? PixelShape::Wide : PixelShape::Square;
          // Pixel alone cannot tell a written "wide" from the default, and FinishFitSettings needs
          // to know.
          settings.PixelGiven = true;
        }},
       {C::Choice, "pixel (with scale none)", {"wide", "square"}, 0, 0, "wide"}},
      {{{"--background"}, Takes::Value, [&](Arg a) { SetBackground(settings, a); }},
       {C::Text, "background (#RRGGBB or 0-255)", {}, 0, 0, ""}},
      {{{"--dither"}, Takes::Value,
        [&](Arg a) {
          SetDithering(settings, ChoiceValue(a, {"fs", "ordered", "none", "atkinson", "jjn", "stucki", "sierra",
                                                 "sierra2", "sierra-lite"}));
        }},
       {C::Choice, "dithering", {"fs", "ordered", "none", "atkinson", "jjn", "stucki", "sierra", "sierra2", "sierra-lite"},
        0, 0, "fs"}},
      {{{"--dither-strength"}, Takes::Value,
        [&](Arg a) {
          settings.DitherStrength = unsigned(WholeNumberValue(a, 0, 100));
          // Set even for 100, so "--dither none --dither-strength 100" is refused although the
          // value is the default.
          settings.StrengthGiven = true;
        }},
       {C::WholeNumber, "dither strength (%)", {}, 0, 100, "100"}},
      {{{"--brightness"}, Takes::Value,
        [&](Arg a) { settings.Adjustments.Brightness = double(WholeNumberValue(a, 0, 1000)); }},
       {C::WholeNumber, "brightness (%)", {}, 0, 1000, "100"}},
      {{{"--contrast"}, Takes::Value, [&](Arg a) { settings.Adjustments.Contrast = double(WholeNumberValue(a, 0, 1000)); }},
       {C::WholeNumber, "contrast (%)", {}, 0, 1000, "100"}},
      {{{"--saturation"}, Takes::Value,
        [&](Arg a) { settings.Adjustments.Saturation = double(WholeNumberValue(a, 0, 1000)); }},
       {C::WholeNumber, "saturation (%)", {}, 0, 1000, "100"}},
      {{{"--gamma"}, Takes::Value, [&](Arg a) { settings.Adjustments.Gamma = DecimalValue(a, 0.1, 10.0); }},
       {C::Decimal, "gamma", {}, 0.1, 10, "1"}},
      {{{"--registers"}, Takes::Value,
        [&](Arg a) { settings.Registers = ChoiceValue(a, {"4", "5"}) == 0 ? RegisterMode::Four : RegisterMode::Five; }},
       {C::Choice, "colours a line", {"5", "4"}, 0, 0, "5"}},
      {{{"--distance"}, Takes::Value,
        [&](Arg a) { settings.Distance = DecimalNumberValue(a, kLeastDistance, kGreatestDistance); }},
       {C::Decimal, "viewing distance (picture heights)", {}, kLeastDistance, kGreatestDistance, "6"}},
      {{{"--effort"}, Takes::Value, [&](Arg a) { settings.Effort = unsigned(WholeNumberValue(a, 1, kMaxEffort)); }},
       {C::WholeNumber, "effort", {}, 1, kMaxEffort, "1"}},
      {{{"--time"}, Takes::Value, [&](Arg a) { settings.TimeLimit = DecimalNumberValue(a, kLeastTime, kLongestTime); }},
       {C::Decimal, "time limit (seconds)", {}, kLeastTime, kLongestTime, ""}},
      {{{"--seed"}, Takes::Value, [&](Arg a) { settings.Seed = WholeNumberValue(a, 0, UINT32_MAX); }},
       {C::WholeNumber, "seed", {}, 0, UINT32_MAX, "1"}},
      {{{"--threads"}, Takes::Value, [&](Arg a) { settings.Threads = unsigned(WholeNumberValue(a, 1, 1024)); }},
       {C::WholeNumber, "threads", {}, 1, 1024, ""}},
      {{{"--no-orient"}, Takes::Nothing, [&](Arg) { settings.Orient = false; }},
       {C::Switch, "keep the stored orientation", {}, 0, 0, ""}},
      {{{"--one-bit"}, Takes::Nothing, [&](Arg) { settings.Depth = PixelDepth::OneBit; }},
       {C::Switch, "one bit a pixel (black and white)", {}, 0, 0, ""}},
      {{{"-p"}, Takes::Value, [&](Arg a) { palettes.push_back(a.Value); }},
       {C::File, "palette file (768 bytes)", {}, 0, 0, ""}},
  };
}

// Judges the final state, so "--pixel square --scale none" passes in either order. With fs at
// strength 50 the kernel goes in unset and comes out as FloydSteinberg; a named kernel stays.
void FinishFitSettings(FitSettings& settings) {
  if (settings.PixelGiven && settings.Framing != FrameFit::PixelForPixel)
    throw UsageError{"the option --pixel applies to --scale none only"};
  // Named kernels pass as well, because SetDithering stores them with ErrorDiffusion.
  if (settings.StrengthGiven && settings.Dither != Dithering::ErrorDiffusion)
    throw UsageError{"the option --dither-strength applies to error diffusion only, not to --dither ordered or none"};
  // fs at full strength is the search's own diffusion; below it, the classic kernel at that strength.
  if (!settings.Kernel && settings.Dither == Dithering::ErrorDiffusion && settings.DitherStrength != 100)
    settings.Kernel = DiffusionKernel::FloydSteinberg;
}

// Options are applied one by one, so when a later argument throws, settings and palettes keep what
// the earlier ones stored. FinishFitSettings is left to the caller.
void ReadFitSettings(const std::vector<std::string>& arguments, FitSettings& settings,
                     std::vector<std::string>& palettes) {
  std::vector<Option> table;
  // Only the option half of each entry is needed, so it is moved out and the form dropped.
  for (SettingOption& entry : FitSettingOptions(settings, palettes)) table.push_back(std::move(entry.Option));
  ArgumentReader reader(table, kFitReadingRules, arguments);
  while (const auto argument = reader.Next()) {
    // Must come before Apply, which is reached through the Option.
    if (!argument->Option) throw UsageError{"\"" + argument->Written + "\" is no option"};
    argument->Option->Apply(*argument);
  }
}

std::string FitOptionsJson() {
  // Scratch objects for the lambdas to refer to; no Apply runs here, so they keep their defaults.
  FitSettings settings;
  std::vector<std::string> palettes;
  std::string json = "[";
  for (const SettingOption& entry : FitSettingOptions(settings, palettes)) {
    const OptionForm& form = entry.Form;
    // The text starts as "[", so a size above 1 means an entry is already there and a comma is
    // due.
    if (json.size() > 1) json += ",";
    // Only the first name is written, so an entry needs at least one.
    json += "{\"name\":" + JsonString(entry.Option.Names.front());
    json += std::string(",\"value\":") + (entry.Option.Takes == Takes::Value ? "true" : "false");
    json += ",\"control\":" + JsonString(ControlName(form.Control));
    json += ",\"label\":" + JsonString(form.Label);
    json += ",\"choices\":[";
    for (size_t i = 0; i < form.Choices.size(); ++i) {
      if (i > 0) json += ',';
      json += JsonString(form.Choices[i]);
    }
    // Written for every control, so a switch shows 0 and 0; the range means something only for the
    // number controls.
    json += "],\"least\":" + NumberText(form.Least) + ",\"most\":" + NumberText(form.Most);
    // The default is quoted even for numbers, as in "240", and is empty where there is none.
    json += ",\"default\":" + JsonString(form.DefaultValue) + "}";
  }
  return json + "]";
}

}  // namespace vexlume
