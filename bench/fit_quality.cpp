// The fitter's quality, measured: for a set of photographs and made pictures, the difference between
// what the display shows and the picture for three baselines made in the same run and for the fitter,
// and the time of each fit. Every picture goes the way vexlume-fit takes it: read into the frame,
// fitted, converted by the conversion code, drawn by the display code.
//
//   fit_quality --pictures DIR [--out DIR] [--effort N] [--time S] [--distance H] [--only NAME,...]
//               [--dither KIND]
//
// DIR holds the photographs as Debian's packages install them (bench/get-pictures makes one).
// Baselines, each with serpentine Floyd-Steinberg in linear light (fit/error_diffusion.h):
//   (a) one set of four colours for the whole picture, k-means in CIELAB snapped to the pool;
//   (b) each line's own four colours, k-means over the line and its neighbours at half weight;
//   limit: every pixel free to take any pool colour, which no display file can hold: what the
//   register rule costs the dither.
// Four differences, each a mean CIEDE2000 over the covered display pixels (320 across at 160 pixels
// a line):
//   blurred  both blurred, sigma 1 pixel (the blur the fit's model holds beside the eye's
//            filters, and steers by alone with --distance 0);
//   plain    pixel by pixel, no blur;
//   sc3/sc6  S-CIELAB (fit/scielab.h) seen from 3 and 6 picture heights.
// The first table, printed as the pictures go, has the blurred figure and the fits' times; a table
// for each difference follows. --effort N adds five registers at that effort, --time S five
// registers searched for S seconds (with both: that effort within S seconds); --distance H adds four
// and five registers fitted by the eye from H picture heights (FitOptions::viewingDistance; 0: by
// the blur alone), in those tables only. --dither fs|ordered|none|atkinson|jjn|stucki|sierra|
// sierra2|sierra-lite fits with that dithering, as vexlume-fit --dither does (the baselines keep
// theirs). Strips of
// frame | (a) | (b) | limit | four | five registers go to the out directory, for a look.
#include <png.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "color/palette.h"
#include "fit/baselines.h"
#include "fit/color_space.h"
#include "fit/fit_target.h"
#include "fit/fitter.h"
#include "fit/frame_builder.h"
#include "fit/measure.h"
#include "fit/scielab.h"
#include "fitting/fit_files.h"
#include "image/picture_colors.h"
#include "io/failure.h"
#include "io/files.h"

using namespace vexlume;
namespace fs = std::filesystem;

namespace {

struct SetPicture {
  std::string Name;
  std::string Path;  // relative to the pictures directory, or a made picture's name
  FrameFit Fit;
};

// Ten photographs of Debian's packages mate-backgrounds and python3-skimage (one greyscale), one
// painting, and three pictures made here: a smooth gradient, a sky over a ground, a flat drawing.
const std::vector<SetPicture> kPictureSet = {
    {"astronaut", "usr/lib/python3/dist-packages/skimage/data/astronaut.png", FrameFit::ScaleToFit},
    {"chelsea", "usr/lib/python3/dist-packages/skimage/data/chelsea.png", FrameFit::CropToFill},
    {"coffee", "usr/lib/python3/dist-packages/skimage/data/coffee.png", FrameFit::CropToFill},
    {"rocket", "usr/lib/python3/dist-packages/skimage/data/rocket.jpg", FrameFit::CropToFill},
    {"motorcycle", "usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png", FrameFit::CropToFill},
    {"camera-grey", "usr/lib/python3/dist-packages/skimage/data/camera.png", FrameFit::CropToFill},
    {"aqua", "usr/share/backgrounds/mate/nature/Aqua.jpg", FrameFit::CropToFill},
    {"freshflower", "usr/share/backgrounds/mate/nature/FreshFlower.jpg", FrameFit::CropToFill},
    {"greenmeadow", "usr/share/backgrounds/mate/nature/GreenMeadow.jpg", FrameFit::CropToFill},
    {"ladybird", "usr/share/backgrounds/mate/nature/LadyBird.jpg", FrameFit::CropToFill},
    {"storm", "usr/share/backgrounds/mate/nature/Storm.jpg", FrameFit::CropToFill},
    {"wood", "usr/share/backgrounds/mate/nature/Wood.jpg", FrameFit::CropToFill},
    {"elephants", "usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg", FrameFit::ScaleToFit},
    {"gradient", "", FrameFit::CropToFill},
    {"sky", "", FrameFit::CropToFill},
    {"drawing", "", FrameFit::CropToFill},
};

// --- Made pictures, as 24-bit BMP files, described in sRGB terms (0 to 1) ---

struct Srgb {
  double Red, Green, Blue;
};

Srgb Gradient(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  // Hue from left to right, brightness from top to bottom, a little desaturated at the top.
  const double hue = 6.0 * x / width, value = 1.0 - 0.8 * y / height, saturation = 0.35 + 0.65 * y / height;
  const double f = hue - std::floor(hue);
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hue) % 6) {
    case 0: r = 1, g = f; break;
    case 1: r = 1 - f, g = 1; break;
    case 2: g = 1, b = f; break;
    case 3: g = 1 - f, b = 1; break;
    case 4: r = f, b = 1; break;
    default: r = 1, b = 1 - f; break;
  }
  auto mix = [&](double c) { return value * (1.0 - saturation + saturation * c); };
  return {mix(r), mix(g), mix(b)};
}

Srgb Sky(uint32_t x, uint32_t y, uint32_t, uint32_t height) {
  // Deep blue overhead to a pale horizon, then a green-brown ground darkening towards the viewer.
  const double t = double(y) / height, sway = 0.015 * std::sin(x * 0.01);
  if (t < 0.55 + sway) {
    const double s = t / 0.55;
    return {0.10 + 0.75 * s, 0.25 + 0.62 * s, 0.65 + 0.30 * s};
  }
  const double s = (t - 0.55) / 0.45;
  return {0.45 - 0.30 * s, 0.55 - 0.40 * s + 0.05 * std::sin(x * 0.05), 0.20 - 0.12 * s};
}

Srgb Drawing(uint32_t x, uint32_t y, uint32_t, uint32_t) {
  // Flat colours with sharp edges: a few shapes with black outlines on a pale background.
  const double cx = x - 300.0, cy = y - 330.0, radius = std::sqrt(cx * cx + cy * cy);
  Srgb c{0.96, 0.93, 0.82};
  if (y > 560) c = {0.35, 0.65, 0.25};
  if (x > 560 && x < 860 && y > 250 && y < 600) c = {0.85, 0.20, 0.15};
  if (x > 660 && x < 760 && y > 420 && y < 600) c = {0.45, 0.25, 0.10};
  const double roof = 250.0 - (150.0 - std::fabs(x - 710.0));
  if (x > 560 && x < 860 && y <= 250 && y > roof) c = {0.20, 0.25, 0.55};
  if (radius < 150) c = {1.0, 0.80, 0.10};
  const bool wall = ((x > 556 && x < 564) || (x > 856 && x < 864)) && y > 250 && y < 600;
  const bool eaves = std::fabs(y - 250.0) < 4 && x > 556 && x < 864;
  if (std::fabs(radius - 150) < 4 || wall || eaves) c = {0, 0, 0};
  return c;
}

void WriteMadePicture(const std::string& name, const std::string& path) {
  const uint32_t width = name == "drawing" ? 960 : 1280, height = name == "drawing" ? 720 : 960;
  const uint32_t stride = (width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> file(54 + size_t{stride} * height, 0);
  auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  file[0] = 'B', file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size())), put32(10, 54), put32(14, 40), put32(18, width), put32(22, height);
  file[26] = 1, file[28] = 24;
  auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255)); };
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Srgb c = name == "gradient" ? Gradient(x, y, width, height)
                     : name == "sky"    ? Sky(x, y, width, height)
                                        : Drawing(x, y, width, height);
      uint8_t* p = &file[54 + size_t{height - 1 - y} * stride + size_t{x} * 3];
      p[0] = byte(c.Blue), p[1] = byte(c.Green), p[2] = byte(c.Red);
    }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
}

// --- One picture ---

// Pixels a degree of view for the picture seen from 3 and 6 picture heights: 12.8 and 25.6.
constexpr double kSamplesPerDegreeNear = SamplesPerDegreeAt(3);
constexpr double kSamplesPerDegreeFar = SamplesPerDegreeAt(6);

enum Measure { kBlurred, kPlain, kScielabNear, kScielabFar, kMeasures };
const char* const kMeasureNames[kMeasures] = {"blurred (sigma 1 pixel)", "plain (no blur)",
                                              "S-CIELAB, 3 picture heights (12.8 pixels a degree)",
                                              "S-CIELAB, 6 picture heights (25.6 pixels a degree)"};
using Figures = std::array<double, kMeasures>;

Figures MeasureAll(const LinearPicture& shown, const FramedPicture& framed) {
  return {MeasureQuality(shown, framed.Frame, framed.Covered, 0), PlainDifference(shown, framed.Frame, framed.Covered, 0),
          ScielabDifference(shown, framed.Frame, framed.Covered, kSamplesPerDegreeNear, 0),
          ScielabDifference(shown, framed.Frame, framed.Covered, kSamplesPerDegreeFar, 0)};
}

struct Result {
  ::Figures Figures{};
  double Difference = 0;  // the blurred figure
  double Seconds = 0;
  std::vector<uint32_t> Shown;  // colours, for the strip
};

Result Judge(const DisplayLayout& layout, RegisterMode mode, const FitTarget& target, const FramedPicture& framed,
             double seconds) {
  const FitFiles files = ConvertLayout(layout, target, mode);
  Result result;
  result.Seconds = seconds;
  LinearPicture shown(files.Shown.Width, files.Shown.Height);
  for (uint32_t y = 0; y < shown.Height; ++y)
    for (uint32_t x = 0; x < shown.Width; ++x) {
      const ColorValue color = target.Palette[files.Shown.At(x, y)];
      result.Shown.push_back(color);
      const LinearRgb linear = ColorValueToLinear(color);
      float* out = shown.At(x, y);
      out[0] = linear.Red, out[1] = linear.Green, out[2] = linear.Blue;
    }
  result.Figures = MeasureAll(shown, framed);
  result.Difference = result.Figures[kBlurred];
  return result;
}

struct Dither {
  vexlume::Dithering Dithering = Dithering::ErrorDiffusion;
  std::optional<DiffusionChoice> Kernel;
};

// As vexlume-fit reads --dither; nothing for a name it does not know.
std::optional<Dither> DitherNamed(const std::string& name) {
  if (name == "fs") return Dither{};
  if (name == "ordered") return Dither{Dithering::Ordered, std::nullopt};
  if (name == "none") return Dither{Dithering::None, std::nullopt};
  const std::pair<const char*, DiffusionKernel> kernels[] = {
      {"atkinson", DiffusionKernel::Atkinson}, {"jjn", DiffusionKernel::JarvisJudiceNinke},
      {"stucki", DiffusionKernel::Stucki},     {"sierra", DiffusionKernel::Sierra},
      {"sierra2", DiffusionKernel::Sierra2},   {"sierra-lite", DiffusionKernel::SierraLite}};
  for (const auto& [kernelName, kernel] : kernels)
    if (name == kernelName) return Dither{Dithering::ErrorDiffusion, DiffusionChoice{kernel, 1.0f}};
  return std::nullopt;
}

Result Fit(RegisterMode mode, unsigned effort, const FitTarget& target, const FramedPicture& framed,
           const Dither& dither, double distance = kDefaultViewingDistance, double timeLimit = 0) {
  FitOptions options;
  options.Registers = mode;
  options.Effort = effort;
  options.Dithering = dither.Dithering;
  options.Kernel = dither.Kernel;
  options.ViewingDistance = distance;
  options.TimeLimit = timeLimit;
  const auto start = std::chrono::steady_clock::now();
  const FitResult fit = FitPicture(framed.Frame, framed.Covered, target, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return Judge(fit.Layout, mode, target, framed, seconds);
}

std::vector<uint32_t> FrameColors(const LinearPicture& frame) {
  std::vector<uint32_t> colors(size_t{frame.Width} * frame.Height);
  for (size_t i = 0; i < colors.size(); ++i)
    colors[i] = uint32_t{LinearToSrgbByte(frame.Rgb[i * 3])} | uint32_t{LinearToSrgbByte(frame.Rgb[i * 3 + 1])} << 8 |
                uint32_t{LinearToSrgbByte(frame.Rgb[i * 3 + 2])} << 16;
  return colors;
}

// The pictures side by side, each twice as large.
void WriteStrip(const std::string& path, uint32_t width, uint32_t height, const std::vector<std::vector<uint32_t>>& parts) {
  constexpr uint32_t kZoom = 2, kGap = 8;
  const uint32_t stripWidth = static_cast<uint32_t>(parts.size()) * (width * kZoom + kGap);
  std::vector<uint8_t> rgb(size_t{stripWidth} * height * kZoom * 3, 0x80);
  for (size_t part = 0; part < parts.size(); ++part)
    for (uint32_t y = 0; y < height * kZoom; ++y)
      for (uint32_t x = 0; x < width * kZoom; ++x) {
        const uint32_t color = parts[part][size_t{y / kZoom} * width + x / kZoom];
        uint8_t* p = &rgb[(size_t{y} * stripWidth + part * (width * kZoom + kGap) + x) * 3];
        p[0] = static_cast<uint8_t>(color), p[1] = static_cast<uint8_t>(color >> 8), p[2] = static_cast<uint8_t>(color >> 16);
      }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = stripWidth;
  image.height = height * kZoom;
  image.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

struct Totals {
  double A = 0, B = 0, Four = 0, Five = 0, High = 0, Slowest = 0;
  int Pictures = 0, WorseThanABaseline = 0, FiveNotBetter = 0;
};

// Every picture's figures, by fit: (a), (b), limit, four, five and, with --effort, the high effort.
struct Row {
  std::string Name;
  std::vector<Figures> Fits;
};

std::string HighLabel(unsigned highEffort, double seconds) {
  char label[32];
  if (highEffort && seconds > 0) std::snprintf(label, sizeof label, "e%ut%g", highEffort, seconds);
  else if (seconds > 0) std::snprintf(label, sizeof label, "t%g", seconds);
  else std::snprintf(label, sizeof label, "e%u", highEffort);
  return label;
}

void PrintTables(const std::vector<Row>& rows, const std::string& highLabel, bool eye) {
  std::vector<std::string> labels = {"(a)", "(b)", "limit", "four", "five"};
  if (!highLabel.empty()) labels.push_back(highLabel);
  if (eye) labels.push_back("eye4"), labels.push_back("eye5");
  for (int measure = 0; measure < kMeasures; ++measure) {
    std::printf("\n%s\n%-12s", kMeasureNames[measure], "picture");
    for (const std::string& label : labels) std::printf(" %7s", label.c_str());
    std::printf(" | %6s %6s\n", "4/(b)", "5/(b)");
    std::vector<double> sums(labels.size(), 0.0);
    for (const Row& row : rows) {
      std::printf("%-12s", row.Name.c_str());
      for (size_t fit = 0; fit < row.Fits.size(); ++fit) {
        std::printf(" %7.3f", row.Fits[fit][measure]);
        sums[fit] += row.Fits[fit][measure];
      }
      std::printf(" | %6.3f %6.3f\n", row.Fits[3][measure] / row.Fits[1][measure], row.Fits[4][measure] / row.Fits[1][measure]);
    }
    std::printf("%-12s", "mean");
    for (double sum : sums) std::printf(" %7.3f", sum / double(rows.size()));
    std::printf(" | %6.3f %6.3f\n", sums[3] / sums[1], sums[4] / sums[1]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string pictures, out = "fit-quality", only;
  unsigned highEffort = 0;
  double seconds = 0, eye = -1;
  std::optional<Dither> dither = Dither{};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--pictures") pictures = value;
    else if (option == "--out") out = value;
    else if (option == "--effort") highEffort = static_cast<unsigned>(std::stoul(value));
    else if (option == "--time") seconds = std::stod(value);
    else if (option == "--distance") eye = std::stod(value);
    else if (option == "--only") only = "," + value + ",";
    else if (option == "--dither") dither = DitherNamed(value);
  }
  if (pictures.empty() || !dither) {
    std::fprintf(stderr, "usage: fit_quality --pictures DIR [--out DIR] [--effort N] [--time S] [--distance H] "
                         "[--only NAME,...] [--dither KIND]\n");
    return 2;
  }
  fs::create_directories(out);
  SystemFileSystem files;
  const FitTarget target = DisplayableTarget(DefaultPalette);
  std::printf("%-12s %7s %7s %7s | %7s %6s %6s | %7s %6s %6s", "picture", "(a)", "(b)", "limit", "four", "/(b)", "s",
              "five", "/(b)", "s");
  const bool high = highEffort || seconds > 0;
  const std::string highLabel = high ? HighLabel(highEffort, seconds) : "";
  if (high) std::printf(" | %7s %6s %6s", highLabel.c_str(), "/(b)", "s");
  std::printf("\n");
  Totals totals;
  std::vector<Row> rows;
  for (const SetPicture& picture : kPictureSet) {
    if (!only.empty() && only.find("," + picture.Name + ",") == std::string::npos) continue;
    std::string path = pictures + "/" + picture.Path;
    if (picture.Path.empty()) {
      path = out + "/" + picture.Name + ".bmp";
      WriteMadePicture(picture.Name, path);
    }
    FramedPicture framed;
    try {
      FrameBuilder builder({.PixelsPerLine = 160, .MaxLines = 240, .Fit = picture.Fit});
      ReadPictureColors(files, path, builder);
      framed = builder.Take();
    } catch (const Failure& failure) {
      std::printf("%-12s %s\n", picture.Name.c_str(), failure.Message().c_str());
      continue;
    }
    const Result a = Judge(FitBaselineWholePicture(framed.Frame, framed.Covered, target), RegisterMode::Four, target,
                           framed, 0);
    const Result b = Judge(FitBaselinePerLine(framed.Frame, framed.Covered, target), RegisterMode::Four, target,
                           framed, 0);
    const LinearPicture limitShown = FitBaselineNoRegisters(framed.Frame, framed.Covered, target);
    const Figures limit = MeasureAll(limitShown, framed);
    const Result four = Fit(RegisterMode::Four, 1, target, framed, *dither);
    const Result five = Fit(RegisterMode::Five, 1, target, framed, *dither);
    std::printf("%-12s %7.3f %7.3f %7.3f | %7.3f %6.3f %6.3f | %7.3f %6.3f %6.3f", picture.Name.c_str(), a.Difference,
                b.Difference, limit[kBlurred], four.Difference, four.Difference / b.Difference, four.Seconds,
                five.Difference, five.Difference / b.Difference, five.Seconds);
    rows.push_back({picture.Name, {a.Figures, b.Figures, limit, four.Figures, five.Figures}});
    totals.A += a.Difference, totals.B += b.Difference, totals.Four += four.Difference;
    totals.Five += five.Difference, ++totals.Pictures;
    totals.WorseThanABaseline += four.Difference > a.Difference || four.Difference > b.Difference;
    totals.FiveNotBetter += five.Difference >= four.Difference;
    if (high) {
      const Result high = Fit(RegisterMode::Five, std::max(1u, highEffort), target, framed, *dither,
                              kDefaultViewingDistance, seconds);
      std::printf(" | %7.3f %6.3f %6.1f", high.Difference, high.Difference / b.Difference, high.Seconds);
      totals.High += high.Difference;
      rows.back().Fits.push_back(high.Figures);
      totals.Slowest = std::max(totals.Slowest, high.Seconds);
    }
    if (eye >= 0) {
      rows.back().Fits.push_back(Fit(RegisterMode::Four, 1, target, framed, *dither, eye).Figures);
      rows.back().Fits.push_back(Fit(RegisterMode::Five, 1, target, framed, *dither, eye).Figures);
    }
    std::printf("\n");
    std::fflush(stdout);
    WriteStrip(out + "/" + picture.Name + ".png", framed.Frame.Width, framed.Frame.Height,
               {FrameColors(framed.Frame), a.Shown, b.Shown, FrameColors(limitShown), four.Shown, five.Shown});
  }
  if (totals.Pictures == 0) return 1;
  const double n = totals.Pictures;
  double limitTotal = 0;
  for (const Row& row : rows) limitTotal += row.Fits[2][kBlurred];
  std::printf("%-12s %7.3f %7.3f %7.3f | %7.3f %6.3f %6s | %7.3f %6.3f\n", "mean", totals.A / n, totals.B / n,
              limitTotal / n, totals.Four / n, totals.Four / totals.B, "", totals.Five / n, totals.Five / totals.B);
  std::printf("four registers: mean / mean (b) = %.3f; pictures worse than a baseline: %d\n", totals.Four / totals.B,
              totals.WorseThanABaseline);
  std::printf("five registers: mean / mean (b) = %.3f; pictures not better than four registers: %d\n",
              totals.Five / totals.B, totals.FiveNotBetter);
  if (high)
    std::printf("%s: mean / mean (b) = %.3f; slowest fit %.1f s\n", highLabel.c_str(), totals.High / totals.B,
                totals.Slowest);
  PrintTables(rows, highLabel, eye >= 0);
  return 0;
}
