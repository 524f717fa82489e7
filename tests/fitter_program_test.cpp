// vexlume-fit as a whole, over files in memory: its files are vexlume's conversion of the picture and
// colour map it writes, the display shows exactly that picture, the frame keeps the proportions, every
// input format reads, bad input is refused with nothing written, the bytes do not depend on the
// number of threads; many pictures fit into a folder, several at once, as each would alone, and a
// Ctrl-C keeps the pictures being fitted and starts no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/display_files.h"
#include "display/display_render.h"
#include "fit/fit_target.h"
#include "fitter/fit_program.h"
#include "io/failure.h"
#include "support/memory_files.h"
#include "support/image_fixtures.h"
#include "support/jpeg_files.h"
#include "support/run_harness.h"
#ifdef _WIN32
#include "support/console_events.h"
#endif

namespace vexlume::test {
namespace {

// A picture that a fit must work at: smooth ramps in three hues, with sharp bars of many colours
// that alternate pixel by pixel (so that cells invite a fifth register, and conflicts).
std::vector<uint8_t> TestColors(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t r = uint8_t(40 + 200 * x / width), g = uint8_t(30 + 180 * y / height), b = uint8_t(200 - 150 * x / width);
      if (y > height / 2 && y < height * 3 / 4) {
        static const uint8_t kBars[5][3] = {{250, 30, 30}, {30, 220, 40}, {40, 40, 240}, {250, 240, 60}, {20, 20, 20}};
        const uint8_t* bar = kBars[(x + y) % 5];
        r = bar[0], g = bar[1], b = bar[2];
      }
      rgb.insert(rgb.end(), {r, g, b});
    }
  return rgb;
}

Bytes TruecolorBmp(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, int bits) {
  BmpFields fields;
  fields.Width = int32_t(width), fields.Height = int32_t(height), fields.Bits = uint16_t(bits);
  const size_t stride = (size_t{width} * bits / 8 + 3) / 4 * 4;
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = height - 1 - row;
    Bytes stored(stride, 0);
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
      uint8_t* out = &stored[size_t{x} * bits / 8];
      out[0] = p[2], out[1] = p[1], out[2] = p[0];
    }
    fields.PixelData.insert(fields.PixelData.end(), stored.begin(), stored.end());
  }
  return BuildBmp(fields);
}

constexpr uint32_t kWidth = 96, kHeight = 72;

struct Fit {
  RunResult Result;
  MemoryFileSystem Files;
  Bytes File(const std::string& name) const {
    const auto found = Files.Files.find(name);
    return found == Files.Files.end() ? Bytes{} : found->second;
  }
};

Fit FitOn(const Bytes& picture, const std::string& name, std::vector<std::string> options) {
  Fit fit;
  fit.Files.Files[name] = picture;
  options.insert(options.begin(), name);
  fit.Result = RunFitterOn(fit.Files, options);
  return fit;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// What the display shows of the fit's three files, a colour number a display pixel.
DisplayPicture Shown(Fit& fit, const std::string& bitmap, PixelDepth depth) {
  return RenderDisplay(ReadDisplayFiles(fit.Files, CompanionNames(bitmap), std::nullopt), depth);
}

TEST(FitFiles, AreWhatVexlumeMakesOfThePictureAndMapAndTheDisplayShowsThatPicture) {
  struct Case {
    std::vector<std::string> Options;
    PixelDepth Depth;
  };
  // Frames of few lines keep the fits quick; one has lines past the last band of cells.
  const Case cases[] = {
      {{"--lines", "64"}, PixelDepth::TwoBits},
      {{"--lines", "64", "--registers", "4"}, PixelDepth::TwoBits},
      {{"--lines", "64", "--effort", "2", "--seed", "7"}, PixelDepth::TwoBits},
      {{"--lines", "64", "--dither", "ordered"}, PixelDepth::TwoBits},
      {{"--lines", "64", "--dither", "none", "--registers", "4"}, PixelDepth::TwoBits},
      {{"--width", "128", "--crop", "--lines", "48"}, PixelDepth::TwoBits},
      {{"--width", "192", "--lines", "256"}, PixelDepth::TwoBits},
      {{"--lines", "64", "-p", "t.pal"}, PixelDepth::TwoBits},
      {{"--lines", "64", "--one-bit"}, PixelDepth::OneBit},
  };
  const Bytes picture = TruecolorPng(kWidth, kHeight, TestColors(kWidth, kHeight));
  // A palette with a colour twice, which a fit must only ever show by its first entry.
  Bytes palette;
  for (unsigned i = 0; i < 256; ++i)
    palette.insert(palette.end(), {uint8_t(i * 37), uint8_t(255 - i), uint8_t(i % 7 * 40)});
  std::copy_n(palette.begin() + 3 * 20, 3, palette.begin() + 3 * 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Options));
    std::vector<std::string> options = c.Options;
    options.insert(options.end(), {"out.mic", "--picture", "p.png", "--map", "m.png", "--preview", "v.png"});
    Fit fit;
    fit.Files.Files["in.png"] = picture;
    fit.Files.Files["t.pal"] = palette;
    options.insert(options.begin(), "in.png");
    fit.Result = RunFitterOn(fit.Files, options);
    ASSERT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
    const std::vector<std::string> lines = Lines(fit.Result.Out);
    ASSERT_EQ(lines.size(), 3u) << fit.Result.Out;
    EXPECT_TRUE(lines[2].starts_with("Difference: ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(" (mean S-CIELAB CIEDE2000 at 6 picture heights)")) << lines[2];

    // vexlume over the picture and map gives the same files and report, and has nothing to warn of.
    std::vector<std::string> convert = {"p.png", "again.mic"};
    NamedFiles inputs = {{"p.png", fit.File("p.png")}, {"t.pal", palette}};
    if (c.Depth == PixelDepth::OneBit) {
      convert.push_back("-h");
      EXPECT_TRUE(fit.File("m.png").empty());
    } else {
      inputs["m.png"] = fit.File("m.png");
      convert.insert(convert.end(), {"-c", "m.png"});
    }
    if (std::find(c.Options.begin(), c.Options.end(), "-p") != c.Options.end())
      convert.insert(convert.end(), {"-p", "t.pal"});
    const MemoryRun again = RunVexlumeOnFiles(inputs, convert);
    ASSERT_EQ(again.Result.ExitStatus, 0) << again.Result.Err;
    EXPECT_EQ(again.Result.Err, "");
    EXPECT_EQ(again.Result.Out, lines[0] + "\r\n" + lines[1] + "\r\n");
    for (const char* extension : {".mic", ".col", ".inv"})
      EXPECT_EQ(again.File(std::string("again") + extension), fit.File(std::string("out") + extension)) << extension;

    // The display shows the picture, each pixel twice as wide in two-bit pictures: no conflict, no
    // colour the fit did not mean.
    const IndexedImage chosen = LoadPngBytes(fit.File("p.png"));
    const DisplayPicture shown = Shown(fit, "out.mic", c.Depth);
    const uint32_t across = c.Depth == PixelDepth::OneBit ? 1 : 2;
    ASSERT_EQ(shown.Width, chosen.Width() * across);
    ASSERT_EQ(shown.Height, chosen.Height());
    size_t differing = 0;
    for (uint32_t y = 0; y < shown.Height; ++y)
      for (uint32_t x = 0; x < shown.Width; ++x) {
        const uint8_t value = chosen.PixelValue(x / across, y);
        const uint8_t wanted = c.Depth == PixelDepth::OneBit ? (value ? 15 : 0) : value;
        differing += shown.At(x, y) != wanted;
      }
    EXPECT_EQ(differing, 0u);
    EXPECT_FALSE(fit.File("v.png").empty());
  }
}

TEST(FitFiles, FiveRegistersMarkCellsWhereThePictureNeedsAFifthColour) {
  const Fit fit = FitOn(TruecolorPng(kWidth, kHeight, TestColors(kWidth, kHeight)), "in.png", {"--lines", "64"});
  ASSERT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
  const Bytes cells = fit.File("in.inv");
  EXPECT_GT(std::count(cells.begin(), cells.end(), 128), 0);
  const Bytes registers = fit.File("in.col");
  EXPECT_TRUE(std::any_of(registers.begin() + 4 * 256, registers.end(), [](uint8_t entry) { return entry != 0; }));
  const Fit four =
      FitOn(TruecolorPng(kWidth, kHeight, TestColors(kWidth, kHeight)), "in.png", {"--lines", "64", "--registers", "4"});
  const Bytes noCells = four.File("in.inv");
  EXPECT_EQ(std::count(noCells.begin(), noCells.end(), 0), static_cast<long>(noCells.size()));
}

TEST(FitGeometry, KeepsTheProportionsOrFillsTheFrame) {
  struct Case {
    uint32_t Width, Height;
    std::vector<std::string> Options;
    std::string Report;
    bool Bars;  // columns left and right that the picture does not cover
  };
  // Pictures larger than the frame are resampled into it; those within it are enlarged by whole
  // factors only (96 x 72: three times, 288 x 216 of the 320 x 240 frame).
  const Case cases[] = {
      {960, 720, {}, "Width: 40 bytes\nHeight: 240 lines\n", false},          // 4:3, the frame's own
      {1600, 900, {}, "Width: 40 bytes\nHeight: 180 lines\n", false},         // 16:9
      {640, 640, {}, "Width: 40 bytes\nHeight: 240 lines\n", true},           // square: narrower
      {640, 640, {"--crop"}, "Width: 40 bytes\nHeight: 240 lines\n", false},  // square, cut to fill
      {640, 640, {"--scale", "stretch"}, "Width: 40 bytes\nHeight: 240 lines\n", false},
      {960, 720, {"--lines", "100"}, "Width: 40 bytes\nHeight: 100 lines\n", true},
      {960, 720, {"--width", "128"}, "Width: 32 bytes\nHeight: 192 lines\n", false},
      {960, 720, {"--width", "192", "--lines", "256"}, "Width: 48 bytes\nHeight: 256 lines\n", true},
      {3000, 200, {"--width", "192"}, "Width: 48 bytes\nHeight: 26 lines\n", false},
      {96, 72, {}, "Width: 40 bytes\nHeight: 216 lines\n", true},             // enlarged three times
      {96, 72, {"--crop"}, "Width: 40 bytes\nHeight: 240 lines\n", false},    // asked to fill
      {64, 64, {"--width", "128"}, "Width: 32 bytes\nHeight: 192 lines\n", true},  // four times, 256 x 192
  };
  const FitTarget target = DisplayableTarget(DefaultPalette);
  const uint8_t black = BorderEntry(target, 0x000000);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " " + ::testing::PrintToString(c.Options));
    std::vector<std::string> options = c.Options;
    options.insert(options.end(), {"--picture", "p.png"});
    const Fit fit = FitOn(TruecolorPng(c.Width, c.Height, TestColors(c.Width, c.Height)), "in.png", options);
    ASSERT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
    EXPECT_TRUE(fit.Result.Out.starts_with(c.Report)) << fit.Result.Out;

    // Bars are columns of the border colour, black, at both sides of a line.
    const IndexedImage chosen = LoadPngBytes(fit.File("p.png"));
    bool sawBars = false;
    for (uint32_t y = 0; y < chosen.Height(); ++y) {
      uint32_t barWidth = 0;
      while (barWidth < chosen.Width() / 2 && chosen.PixelValue(barWidth, y) == black &&
             chosen.PixelValue(chosen.Width() - 1 - barWidth, y) == black)
        ++barWidth;
      if (barWidth >= 8) sawBars = true;
    }
    EXPECT_EQ(sawBars, c.Bars);
  }
}

TEST(FitInputs, EveryFormatOfOnePictureGivesTheSameFiles) {
  const std::vector<uint8_t> rgb = TestColors(kWidth, kHeight);
  const Fit png = FitOn(TruecolorPng(kWidth, kHeight, rgb), "in.png", {"--lines", "64"});
  ASSERT_EQ(png.Result.ExitStatus, 0) << png.Result.Err;
  struct Form {
    std::string Name;
    test::Bytes Bytes;
  };
  const Form forms[] = {
      {"in.png", TruecolorPng(kWidth, kHeight, rgb, kPngRgba)},
      {"in.bmp", TruecolorBmp(kWidth, kHeight, rgb, 24)},
      {"in.BMP", TruecolorBmp(kWidth, kHeight, rgb, 32)},
      // Read by their content, whatever their names say.
      {"in.jpg", TruecolorPng(kWidth, kHeight, rgb)},
      {"in.gif", TruecolorBmp(kWidth, kHeight, rgb, 24)},
      {"in", TruecolorPng(kWidth, kHeight, rgb)},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.Name);
    const Fit fit = FitOn(form.Bytes, form.Name, {"out.mic", "--lines", "64"});
    ASSERT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
    EXPECT_EQ(fit.Result.Out, png.Result.Out);
    for (const char* extension : {".mic", ".col", ".inv"})
      EXPECT_EQ(fit.File(std::string("out") + extension), png.File(std::string("in") + extension)) << extension;
  }
  // A JPEG is not the same pixels; it reads in each of its colour spaces.
  for (const JpegKind kind : {JpegKind::Baseline, JpegKind::Progressive, JpegKind::Grey, JpegKind::Cmyk}) {
    const Fit fit = FitOn(EncodeJpeg(kWidth, kHeight, rgb, kind), "in.jpeg", {"--lines", "64"});
    EXPECT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
    EXPECT_EQ(fit.File("in.mic").size(), 40u * 64 + 4);
  }
}

TEST(FitInputs, BadInputIsRefusedAndNothingIsWritten) {
  const Bytes good = TruecolorPng(kWidth, kHeight, TestColors(kWidth, kHeight));
  const std::string kUsage = "Usage: vexlume-fit input [output.mic] [options]";
  struct Case {
    std::string Name;
    test::Bytes Bytes;
    std::vector<std::string> Arguments;
    int ExitStatus;
    std::string Err;  // what standard error starts with
  };
  const Case cases[] = {
      {"in.png", good, {"missing.png"}, 2, "vexlume-fit: the input file \"missing.png\" is not an existing file"},
      {"in.png", Bytes{'P', '6', ' ', '1', ' ', '1'}, {"in.png"}, 1, "Exception EInvalidGraphic in module vexlume-fit"},
      {"in.png", good, {"in.png", "--width", "100"}, 2, "vexlume-fit: the option --width takes 128, 160 or 192, not \"100\""},
      {"in.png", good, {"in.png", "--registers", "6"}, 2, "vexlume-fit: the option --registers takes 4 or 5, not \"6\""},
      {"in.png", good, {"in.png", "--lines", "0"}, 2, "vexlume-fit: the option --lines takes a whole number from 1 to 256"},
      {"in.png", good, {"in.png", "--distance", "0.5"}, 2, "vexlume-fit: the option --distance takes a number from 1 to 20, not \"0.5\""},
      {"in.png", good, {"in.png", "--distance", "6."}, 2, "vexlume-fit: the option --distance takes a number from 1 to 20, not \"6.\""},
      {"in.png", good, {"in.png", "--distance", "-3"}, 2, "vexlume-fit: the option --distance takes a number from 1 to 20"},
      {"in.png", good, {"in.png", "--time", "1e3"}, 2, "vexlume-fit: the option --time takes a number from 0.1 to 86400, not \"1e3\""},
      {"in.png", good, {"in.png", "--time", "0"}, 2, "vexlume-fit: the option --time takes a number from 0.1 to 86400, not \"0\""},
      {"in.png", good, {"in.png", "--time", "nan"}, 2, "vexlume-fit: the option --time takes a number from 0.1 to 86400"},
      {"in.png", good, {"in.png", "--frobnicate"}, 2, "vexlume-fit: unknown option \"--frobnicate\""},
      {"in.png", Bytes(good.begin(), good.end() - 40), {"in.png"}, 1, "Exception EPngError in module vexlume-fit"},
      {"in.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0}, {"in.jpg"}, 1, "Exception EJpegError in module vexlume-fit"},
      {"in.bmp", Bytes{'B', 'M'}, {"in.bmp"}, 1, "Exception EInvalidGraphic in module vexlume-fit"},
      {"in.png", good, {"in.png", "--preview", "in.png"}, 1, "Exception EInOutError in module vexlume-fit"},
      {"in.png", good, {"in.png", "out.mic", "--picture", "out.col"}, 1, "Exception EInOutError in module vexlume-fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    MemoryFileSystem files;
    files.Files[c.Name] = c.Bytes;
    files.Files["out.col"] = {'o', 'l', 'd'};
    const auto before = files.Files;
    const RunResult result = RunFitterOn(files, c.Arguments);
    EXPECT_EQ(result.ExitStatus, c.ExitStatus);
    EXPECT_TRUE(result.Err.starts_with(c.Err)) << result.Err;
    if (c.ExitStatus == 2) {
      EXPECT_NE(result.Out.find(kUsage), std::string::npos);
    } else {
      // The report names the file it is about.
      EXPECT_NE(result.Err.find("\"" + (c.Arguments.back() == "out.col" ? std::string("out.col") : c.Name) + "\""),
                std::string::npos)
          << result.Err;
    }
    EXPECT_EQ(files.Files, before);
  }
}

TEST(FitDeterminism, TheBytesDoNotDependOnTheNumberOfThreads) {
  const Bytes picture = TruecolorPng(kWidth, kHeight, TestColors(kWidth, kHeight));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--lines", "48"}, {"--lines", "48", "--effort", "3", "--seed", "5"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<Bytes> bitmaps;
    std::vector<std::string> reports;  // with the difference, summed over lines on every thread
    for (const char* threads : {"1", "2", "5"}) {
      std::vector<std::string> arguments = options;
      arguments.insert(arguments.end(), {"--threads", threads});
      const Fit fit = FitOn(picture, "in.png", arguments);
      ASSERT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
      Bytes files = fit.File("in.mic");
      for (const char* name : {"in.col", "in.inv"}) {
        const Bytes more = fit.File(name);
        files.insert(files.end(), more.begin(), more.end());
      }
      bitmaps.push_back(files);
      reports.push_back(fit.Result.Out);
    }
    EXPECT_EQ(bitmaps[0], bitmaps[1]);
    EXPECT_EQ(bitmaps[0], bitmaps[2]);
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(reports[0], reports[2]);
  }
}

bool HasFileStartingWith(const Fit& fit, const std::string& start) {
  return std::any_of(fit.Files.Files.begin(), fit.Files.Files.end(),
                     [&](const auto& file) { return file.first.starts_with(start); });
}

TEST(FitBatch, FitsEachPictureAsAloneAndGoesOnPastOneThatFails) {
  const std::vector<uint8_t> rgb = TestColors(kWidth, kHeight);
  const Bytes png = TruecolorPng(kWidth, kHeight, rgb);
  const Bytes bmp = TruecolorBmp(kWidth, kHeight, rgb, 24);
  const std::vector<std::string> options = {"--lines", "48", "--registers", "4"};
  // Each good picture alone, with its outputs named as the batch names them.
  auto alone = [&](const Bytes& picture, const std::string& name) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"x.mic", "--preview", "x-view.png", "--picture", "x-p.png"});
    Fit fit = FitOn(picture, name, arguments);
    EXPECT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
    return fit;
  };
  const Fit first = alone(png, "a.png"), third = alone(bmp, "c.bmp");
  // --out-dir before the names and after them, with a closing slash.
  const std::vector<std::vector<std::string>> commandLines = {
      {"--out-dir", "out", "a.png", "b.png", "pictures/c.bmp", "--preview", "view.png", "--picture", "p.png"},
      {"a.png", "--preview", "view.png", "b.png", "--picture", "p.png", "pictures/c.bmp", "--out-dir", "out/"},
  };
  for (std::vector<std::string> arguments : commandLines) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    arguments.insert(arguments.end(), options.begin(), options.end());
    Fit fit;
    fit.Files.Files = {{"a.png", png}, {"b.png", Bytes(png.begin(), png.end() - 40)}, {"pictures/c.bmp", bmp}};
    fit.Result = RunFitterOn(fit.Files, arguments);
    EXPECT_EQ(fit.Result.ExitStatus, 1);
    // The broken picture's own report, and at the end the pictures that were not fitted.
    EXPECT_TRUE(fit.Result.Err.starts_with("Exception EPngError in module vexlume-fit")) << fit.Result.Err;
    EXPECT_NE(fit.Result.Err.find("\"b.png\""), std::string::npos) << fit.Result.Err;
    EXPECT_TRUE(fit.Result.Err.ends_with("vexlume-fit: 1 of 3 pictures not fitted: \"b.png\"\n")) << fit.Result.Err;
    EXPECT_EQ(fit.Result.Out, "Picture: a.png\n" + first.Result.Out + "Picture: pictures/c.bmp\n" + third.Result.Out);
    for (const auto& [stem, single] : {std::pair{"out/a", &first}, std::pair{"out/c", &third}})
      for (const std::string ending : {".mic", ".col", ".inv", "-view.png", "-p.png"}) {
        EXPECT_FALSE(fit.File(stem + ending).empty()) << stem << ending;
        EXPECT_EQ(fit.File(stem + ending), single->File("x" + ending)) << stem << ending;
      }
    EXPECT_FALSE(HasFileStartingWith(fit, "out/b"));
  }
}

// On a terminal each picture's line comes as its turn to be reported comes, before its own report
// when it fails; what stands on standard output does not change.
TEST(FitBatch, ShowsALineForEachPictureOnlyWhereProgressIsShown) {
  const Bytes good = TruecolorPng(kWidth, kHeight, TestColors(kWidth, kHeight));
  const std::vector<std::string> arguments = {"--out-dir", "out", "a.png", "b.png", "--lines", "16"};
  std::string outputs[2];
  for (const ProgressDisplay display : {ProgressDisplay::Hidden, ProgressDisplay::Shown}) {
    MemoryFileSystem files;
    files.Files = {{"a.png", good}, {"b.png", Bytes(good.begin(), good.end() - 40)}};
    MemoryConsole console;
    std::string err;
    const int status =
        RunFitter(arguments, "vexlume-fit", files, console, [&](std::string_view text) { err += text; }, display);
    EXPECT_EQ(status, 1);
    // A slow machine draws the progress bar between the two lines as well.
    const bool shown = display == ProgressDisplay::Shown;
    EXPECT_EQ(err.starts_with("vexlume-fit: 1 of 2: a.png\n"), shown) << err;
    EXPECT_EQ(err.find("vexlume-fit: 2 of 2: b.png\nException EPngError") != std::string::npos, shown) << err;
    EXPECT_EQ(err.find("vexlume-fit: 1 of 2: a.png") != std::string::npos, shown) << err;
    outputs[display == ProgressDisplay::Shown] = console.Text;
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

// Pictures of other sizes and colours each, so that one written in another's place, or its lines
// printed in another's, shows.
Bytes BatchPicture(unsigned k) {
  const uint32_t width = kWidth - 8 * k, height = kHeight + 4 * k;
  std::vector<uint8_t> rgb = TestColors(width, height);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = uint8_t(rgb[i] + 40 * k);
  return TruecolorPng(width, height, rgb);
}

// However many pictures are fitted at once and with whatever share of the threads, each gives the
// bytes and lines it gives alone on one thread, the lines in the order of the command line; a
// damaged one, wherever it stands, is reported in its place and the others are written.
TEST(FitBatch, PicturesFittedAtOnceGiveWhatEachGivesAloneOnOneThreadInTheirOrder) {
  constexpr unsigned kPictures = 5;
  const std::vector<std::string> options = {"--lines", "32"};
  std::vector<Fit> alone;
  for (unsigned k = 0; k < kPictures; ++k) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"x.mic", "--preview", "x-view.png", "--threads", "1"});
    alone.push_back(FitOn(BatchPicture(k), "p" + std::to_string(k) + ".png", arguments));
    ASSERT_EQ(alone.back().Result.ExitStatus, 0) << alone.back().Result.Err;
  }
  struct Case {
    std::vector<std::string> Threads;
    std::optional<unsigned> Damaged;
  };
  const Case cases[] = {
      {{}, std::nullopt},                  // all of them at once, on every core
      {{"--threads", "3"}, std::nullopt},  // three at once on one thread each, two waiting
      {{"--threads", "8"}, 0},             // all at once, on one or two threads each
      {{"--threads", "4"}, kPictures - 1},
      {{"--threads", "2"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--out-dir", "out", "--preview", "view.png"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), c.Threads.begin(), c.Threads.end());
    Fit fit;
    std::string expected;
    for (unsigned k = 0; k < kPictures; ++k) {
      const std::string name = "p" + std::to_string(k) + ".png";
      const Bytes picture = BatchPicture(k);
      fit.Files.Files[name] = c.Damaged == k ? Bytes(picture.begin(), picture.end() - 40) : picture;
      arguments.push_back(name);
      if (c.Damaged != k) expected += "Picture: " + name + "\n" + alone[k].Result.Out;
    }
    SCOPED_TRACE(::testing::PrintToString(arguments));
    fit.Result = RunFitterOn(fit.Files, arguments);
    EXPECT_EQ(fit.Result.Out, expected);
    if (c.Damaged) {
      const std::string name = "\"p" + std::to_string(*c.Damaged) + ".png\"";
      EXPECT_EQ(fit.Result.ExitStatus, 1);
      EXPECT_TRUE(fit.Result.Err.starts_with("Exception EPngError in module vexlume-fit")) << fit.Result.Err;
      EXPECT_NE(fit.Result.Err.find(name), std::string::npos) << fit.Result.Err;
      EXPECT_TRUE(fit.Result.Err.ends_with("vexlume-fit: 1 of 5 pictures not fitted: " + name + "\n")) << fit.Result.Err;
    } else {
      EXPECT_EQ(fit.Result.ExitStatus, 0);
      EXPECT_EQ(fit.Result.Err, "");
    }
    for (unsigned k = 0; k < kPictures; ++k) {
      const std::string stem = "out/p" + std::to_string(k);
      if (c.Damaged == k) {
        EXPECT_FALSE(HasFileStartingWith(fit, stem)) << stem;
        continue;
      }
      for (const std::string ending : {".mic", ".col", ".inv", "-view.png"}) {
        EXPECT_FALSE(fit.File(stem + ending).empty()) << stem << ending;
        EXPECT_EQ(fit.File(stem + ending), alone[k].File("x" + ending)) << stem << ending;
      }
    }
  }
}

TEST(FitBatch, RefusesBeforeAnyWorkWhatWouldOverwriteAnotherPictureOrItsFiles) {
  const Bytes good = TruecolorPng(kWidth, kHeight, TestColors(kWidth, kHeight));
  struct Case {
    std::vector<std::string> Arguments;
    int ExitStatus;
    std::string Err;  // what standard error starts with
  };
  const Case cases[] = {
      {{"a.png", "a.bmp"}, 2, "vexlume-fit: the pictures \"a.png\" and \"a.bmp\" would both be written to \"out/a.mic\""},
      {{"x/a.png", "y/a.png"}, 2, "vexlume-fit: the pictures \"x/a.png\" and \"y/a.png\" would both be written to \"out/a.mic\""},
      {{"a.png", "a.png"}, 2, "vexlume-fit: the pictures \"a.png\" and \"a.png\" would both be written to \"out/a.mic\""},
      // Names that differ only in case are one file where letter case does not count.
      {{"a.png", "A.png"}, 2, "vexlume-fit: the pictures \"a.png\" and \"A.png\" would both be written to \"out/A.mic\""},
      // One picture's preview is the other's bitmap file.
      {{"a.png", "a-x.png", "--preview", "x.mic"}, 2,
       "vexlume-fit: the pictures \"a.png\" and \"a-x.png\" would both be written to \"out/a-x.mic\""},
      // One picture's picture file is another picture of the run.
      {{"a.png", "out/a-p.png", "--picture", "p.png"}, 1, "Exception EInOutError in module vexlume-fit"},
      {{"a.png", "--preview", "v/view.png"}, 2,
       "vexlume-fit: with --out-dir, the option --preview takes the ending of each picture's file, a name without a "
       "folder, not \"v/view.png\""},
      {{"a.png", "missing.png"}, 2, "vexlume-fit: the input file \"missing.png\" is not an existing file"},
      {{}, 2, "vexlume-fit: no input file is named"},
      {{"a.png", "--out-dir", ""}, 2, "vexlume-fit: the option --out-dir needs a folder name"},
#ifdef _WIN32
      // Folders and drives in Windows' own form.
      {{"x\\a.png", "C:a.png"}, 2,
       "vexlume-fit: the pictures \"x\\a.png\" and \"C:a.png\" would both be written to \"out/a.mic\""},
      {{"a.png", "--map", "v\\map.png"}, 2,
       "vexlume-fit: with --out-dir, the option --map takes the ending of each picture's file, a name without a "
       "folder, not \"v\\map.png\""},
#endif
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--out-dir", "out"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    SCOPED_TRACE(::testing::PrintToString(arguments));
    MemoryFileSystem files;
    for (const char* name :
         {"a.png", "a.bmp", "A.png", "x/a.png", "y/a.png", "a-x.png", "out/a-p.png", "b.gif", "x\\a.png", "C:a.png"})
      files.Files[name] = good;
    const auto before = files.Files;
    const RunResult result = RunFitterOn(files, arguments);
    EXPECT_EQ(result.ExitStatus, c.ExitStatus);
    EXPECT_TRUE(result.Err.starts_with(c.Err)) << result.Err;
    EXPECT_EQ(result.Out.find("Width:"), std::string::npos) << result.Out;
    EXPECT_EQ(files.Files, before);
  }
}

// Memory files where opening `interruptAt` for reading is met by a Ctrl-C, as if the user pressed it
// while the run read that picture.
class InterruptingFiles final : public ForwardingFileSystem {
 public:
#ifdef _WIN32
  // On Windows Ctrl-C comes through the console, to a handler in a thread of its own. Two are sent:
  // the watch takes one and passes the other on to `swallowed`, installed before it; once that has
  // come, the watch has taken the first.
  InterruptingFiles(MemoryFileSystem& files, std::string interruptAt, SwallowedCtrlC& swallowed)
      : ForwardingFileSystem(files), At_(std::move(interruptAt)), Swallowed_(swallowed) {}
#else
  InterruptingFiles(MemoryFileSystem& files, std::string interruptAt)
      : ForwardingFileSystem(files), At_(std::move(interruptAt)) {}
#endif
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, OpenFailure failure) override {
    if (name == At_) Interrupt();
    return Inner_.OpenForReading(name, failure);
  }

 private:
#ifdef _WIN32
  void Interrupt() {
    unsigned long error = 0;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(SendCtrlC(error)) << "error " << error;
    EXPECT_TRUE(Swallowed_.Wait(60)) << "the second Ctrl-C did not come";
  }
#else
  void Interrupt() { std::raise(SIGINT); }
#endif

  std::string At_;
#ifdef _WIN32
  SwallowedCtrlC& Swallowed_;
#endif
};

TEST(FitInterruptInProcess, WritesThePictureBeingFittedWholeAndStartsNoOther) {
#ifdef _WIN32
  TestConsole console;
  ASSERT_TRUE(console.Ready()) << console.Problem();
  SwallowedCtrlC swallowed;
#endif
  const Bytes picture = TruecolorPng(kWidth, kHeight, TestColors(kWidth, kHeight));
  const std::string lines = "Width: 40 bytes\nHeight: 48 lines\nDifference: ";
  struct Case {
    std::vector<std::string> Arguments;
    std::string InterruptAt;           // the picture whose opening meets the Ctrl-C
    std::vector<std::string> Bitmaps;  // written, whole
    std::string NotStarted;            // no file begins so (the next picture's outputs)
    std::string OutStart;
  };
  const Case cases[] = {
      {{"a.png", "--effort", "5"}, "a.png", {"a.mic"}, "", lines},
      {{"--out-dir", "out", "a.png", "b.png", "--effort", "5"}, "a.png", {"out/a.mic"}, "out/b.",
       "Picture: a.png\n" + lines},
      // The first picture is being fitted as the second starts: both keep their best.
      {{"--out-dir", "out", "a.png", "b.png", "c.png", "--effort", "5"}, "b.png", {"out/a.mic", "out/b.mic"}, "out/c.",
       "Picture: a.png\n" + lines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    Fit fit;
    fit.Files.Files = {{"a.png", picture}, {"b.png", picture}, {"c.png", picture}};
#ifdef _WIN32
    InterruptingFiles files(fit.Files, c.InterruptAt, swallowed);
#else
    InterruptingFiles files(fit.Files, c.InterruptAt);
#endif
    std::vector<std::string> arguments = c.Arguments;
    arguments.insert(arguments.end(), {"--lines", "48"});
    fit.Result = RunFitterOn(files, arguments);
    EXPECT_EQ(fit.Result.ExitStatus, kInterrupted);
    EXPECT_EQ(fit.Result.Err, "vexlume-fit: interrupted; writing the best picture found so far\n");
    EXPECT_TRUE(fit.Result.Out.starts_with(c.OutStart)) << fit.Result.Out;
    const size_t linesEach = c.NotStarted.empty() ? 3 : 4;
    EXPECT_EQ(Lines(fit.Result.Out).size(), linesEach * c.Bitmaps.size()) << fit.Result.Out;
    for (const std::string& bitmap : c.Bitmaps) {
      SCOPED_TRACE(bitmap);
      EXPECT_NO_THROW(Shown(fit, bitmap, PixelDepth::TwoBits));
      EXPECT_EQ(fit.File(bitmap).size(), 40u * 48 + 4);
      if (c.Bitmaps.size() > 1) {
        EXPECT_NE(fit.Result.Out.find("Picture: " + bitmap.substr(4, 1) + ".png\n" + lines), std::string::npos);
      }
    }
    if (!c.NotStarted.empty()) {
      EXPECT_FALSE(HasFileStartingWith(fit, c.NotStarted));
    }
  }
}

TEST(FitDistance, TheFitAndItsFigureAreForTheDistanceAsked) {
  const Bytes picture = TruecolorPng(kWidth, kHeight, TestColors(kWidth, kHeight));
  const Fit nearer = FitOn(picture, "in.png", {"--lines", "48", "--distance", "2.5"});
  const Fit standard = FitOn(picture, "in.png", {"--lines", "48", "--distance", "6"});
  const Fit unsaid = FitOn(picture, "in.png", {"--lines", "48"});
  ASSERT_EQ(nearer.Result.ExitStatus, 0) << nearer.Result.Err;
  ASSERT_EQ(standard.Result.ExitStatus, 0) << standard.Result.Err;
  const std::vector<std::string> lines = Lines(nearer.Result.Out);
  ASSERT_EQ(lines.size(), 3u) << nearer.Result.Out;
  EXPECT_TRUE(lines[2].starts_with("Difference: ")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(" (mean S-CIELAB CIEDE2000 at 2.5 picture heights)")) << lines[2];
  // Six picture heights is the default, and another distance is another fit.
  EXPECT_EQ(standard.File("in.mic"), unsaid.File("in.mic"));
  EXPECT_EQ(standard.Result.Out, unsaid.Result.Out);
  EXPECT_NE(nearer.File("in.mic"), standard.File("in.mic"));
}

TEST(FitTime, ALimitedSearchWritesAWholeFit) {
  const Bytes picture = TruecolorPng(kWidth, kHeight, TestColors(kWidth, kHeight));
  Fit fit = FitOn(picture, "in.png", {"--lines", "48", "--time", "0.3", "--registers", "5"});
  ASSERT_EQ(fit.Result.ExitStatus, 0) << fit.Result.Err;
  EXPECT_EQ(Lines(fit.Result.Out).size(), 3u) << fit.Result.Out;
  const DisplayPicture shown = RenderDisplay(ReadDisplayFiles(fit.Files, CompanionNames("in.mic"), std::nullopt),
                                             PixelDepth::TwoBits);
  EXPECT_EQ(shown.Height, 48u);
}

}  // namespace
}  // namespace vexlume::test
