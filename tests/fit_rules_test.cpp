// The fitter's fixed rules, pinned by small cases whose every value is written out: what LayoutFault
// refuses, where error diffusion sends a pixel's error, and where the ordered pattern's thresholds lie.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit/display_layout.h"
#include "fit/error_diffusion.h"
#include "fit/error_model.h"
#include "fit/fit_domain.h"
#include "fit/one_bit.h"
#include "fit/value_rules.h"

namespace vexlume {
namespace {

constexpr uint8_t kBlack = 0, kWhite = 2, kGrey = 4, kOutsidePool = 6;

// A palette of black, white and grey, with black, white and grey in the pool; entry 6 is a colour
// that no register may hold.
FitTarget BlackAndWhiteTarget() {
  FitTarget target;
  target.Palette[kBlack] = 0x000000;
  target.Palette[kWhite] = 0xFFFFFF;
  target.Palette[kGrey] = 0x808080;
  target.Palette[kOutsidePool] = 0x0000FF;
  target.Pool = {kBlack, kWhite, kGrey};
  return target;
}

// The pixel values of `lines` lines from `left`, one digit a pixel.
std::vector<std::string> ValueRows(const DisplayLayout& layout, uint32_t left, uint32_t top, uint32_t width,
                                   uint32_t lines) {
  std::vector<std::string> rows;
  for (uint32_t y = top; y < top + lines; ++y) {
    std::string row;
    for (uint32_t x = left; x < left + width; ++x)
      row += char('0' + layout.Values[size_t{y} * layout.PixelsPerLine + x]);
    rows.push_back(row);
  }
  return rows;
}

FitDomain FlatGreyDomain(float grey, uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  FitDomain domain;
  domain.PixelsPerLine = 128;
  domain.Lines = top + height;
  domain.Left = left, domain.Top = top, domain.Width = width, domain.Height = height;
  domain.Target.assign(size_t{width} * height * 3, grey);
  return domain;
}

// --- LayoutFault --------------------------------------------------------------------------------

struct FaultCase {
  const char* Rule;
  RegisterMode Mode;
  void (*Spoil)(DisplayLayout&);
  const char* Fault;
};

// A five-register layout of 128 pixels by 12 lines that keeps every rule: lines of distinct
// registers, values 0..3, one marked cell whose pixels of value 3 show register 4.
DisplayLayout ValidLayout(const FitTarget& target) {
  DisplayLayout layout = EmptyLayout(128, 12, target);
  for (auto& registers : layout.Registers) registers = {kBlack, kWhite, kGrey, kBlack, kWhite};
  for (size_t i = 0; i < layout.Values.size(); ++i) layout.Values[i] = uint8_t(i % 4);
  layout.InverseCellMap[1] = kMarkedCell;
  return layout;
}

TEST(LayoutFaultTest, EachRuleBrokenAloneIsNamed) {
  const FitTarget target = BlackAndWhiteTarget();
  const FaultCase cases[] = {
      {"valid, five registers", RegisterMode::Five, [](DisplayLayout&) {}, ""},
      {"valid, four registers: register 4 is not looked at",
       RegisterMode::Four,
       [](DisplayLayout& l) {
         std::fill(l.InverseCellMap.begin(), l.InverseCellMap.end(), 0);
         l.Registers[3][4] = kOutsidePool;
       },
       ""},
      {"valid: register 4 repeats register 3 where no pixel shows it", RegisterMode::Five,
       [](DisplayLayout& l) { l.Registers[9][4] = l.Registers[9][3]; }, ""},
      {"line width", RegisterMode::Five, [](DisplayLayout& l) { l.PixelsPerLine = 144; }, "unsupported line width"},
      {"no lines", RegisterMode::Five, [](DisplayLayout& l) { l.Lines = 0; }, "unsupported line count"},
      {"too many lines", RegisterMode::Five, [](DisplayLayout& l) { l.Lines = kMaxLines + 1; },
       "unsupported line count"},
      {"register lines", RegisterMode::Five, [](DisplayLayout& l) { l.Registers.pop_back(); },
       "register lines do not match the line count"},
      {"values", RegisterMode::Five, [](DisplayLayout& l) { l.Values.pop_back(); }, "value count does not match"},
      {"marks", RegisterMode::Five, [](DisplayLayout& l) { l.InverseCellMap.push_back(0); }, "mark count does not match"},
      {"register 2 outside the pool", RegisterMode::Four, [](DisplayLayout& l) { l.Registers[7][2] = kOutsidePool; },
       "line 7 register 2 is not in the pool"},
      {"register 4 outside the pool", RegisterMode::Five, [](DisplayLayout& l) { l.Registers[5][4] = kOutsidePool; },
       "line 5 register 4 is not in the pool"},
      {"pixel value", RegisterMode::Five, [](DisplayLayout& l) { l.Values[300] = 4; }, "pixel value out of range"},
      {"mark value", RegisterMode::Five, [](DisplayLayout& l) { l.InverseCellMap[2] = 2; }, "mark is neither 0 nor kMarkedCell"},
      {"mark of 1 instead of kMarkedCell", RegisterMode::Five, [](DisplayLayout& l) { l.InverseCellMap[2] = 1; },
       "mark is neither 0 nor kMarkedCell"},
      {"mark in four-register mode", RegisterMode::Four, [](DisplayLayout&) {}, "marked cell in four-register mode"},
      // Cell 1 covers pixels 4..7 of lines 0..7: pixel 7 of line 2 holds 3 and shows register 4.
      {"register 4 repeats register 3 where it is shown", RegisterMode::Five,
       [](DisplayLayout& l) { l.Registers[2][4] = l.Registers[2][3]; },
       "line 2 shows register 4 in the colour of register 3"},
  };
  for (const FaultCase& c : cases) {
    DisplayLayout layout = ValidLayout(target);
    c.Spoil(layout);
    EXPECT_EQ(LayoutFault(layout, target, c.Mode), c.Fault) << c.Rule;
  }
}

// --- Error diffusion ----------------------------------------------------------------------------

struct PatternCase {
  float Grey;  // linear light
  std::vector<std::string> Values;
};

TEST(ErrorDiffusionTest, FlatGreysGiveTheirPatterns) {
  // Registers black, white, black, black: each pixel takes white (1) when its grey with the error it
  // has received is lighter than L* 50 (luminance 0.1842), else black (0). On the first line of 0.42
  // the error alone decides: white leaves -0.58, of which 7/16 makes the next pixel 0.166, black; it
  // leaves +0.166, so the third is 0.493, white; the fourth 0.198 stays white; ... The second line
  // runs right to left on what the first left below it (3/16 behind, 5/16 under, 1/16 ahead).
  const PatternCase cases[] = {
      {0.42f, {"10110101", "10100101", "10010101"}},
      {0.6f, {"11111111", "01010101", "11010101"}},
  };
  const FitTarget target = BlackAndWhiteTarget();
  for (const PatternCase& c : cases) {
    const FitDomain domain = FlatGreyDomain(c.Grey, 2, 1, 8, 3);
    DisplayLayout layout = EmptyLayout(128, 4, target);
    for (auto& registers : layout.Registers) registers = {kBlack, kWhite, kBlack, kBlack, kBlack};
    DitherFloydSteinberg(layout, domain, target);
    EXPECT_EQ(ValueRows(layout, 2, 1, 8, 3), c.Values) << c.Grey;
    // Nothing outside the domain is touched.
    EXPECT_EQ(ValueRows(layout, 0, 0, 128, 1), std::vector<std::string>{std::string(128, '0')}) << c.Grey;
    EXPECT_EQ(ValueRows(layout, 0, 1, 2, 3), std::vector<std::string>(3, "00")) << c.Grey;
    EXPECT_EQ(ValueRows(layout, 10, 1, 118, 3), std::vector<std::string>(3, std::string(118, '0'))) << c.Grey;
  }
}

// --- The classic kernels ---------------------------------------------------------------------------

struct KernelCase {
  const char* Name;
  DiffusionKernel Kernel;
  float Strength;
  std::vector<std::string> Values;    // registers black, white: white where grey + error passes L* 50
  std::vector<std::string> OneBit;    // one bit a pixel: on where the share + error reaches 1/2
};

TEST(ErrorDiffusionTest, EachKernelSpreadsTheErrorByItsOwnWeights) {
  // A flat grey of linear light 0.42 over 8 pixels by 4 lines, serpentine. Floyd-Steinberg's first
  // three lines are those above; Atkinson passes on only six eighths, so its first line stays white
  // for longer; the three-line kernels (Jarvis-Judice-Ninke, Stucki, Sierra) differ only by how
  // much reaches the lines further down; half strength keeps more pixels near the grey's own side;
  // at no strength the grey, lighter than L* 50, is white throughout.
  const KernelCase cases[] = {
      {"fs", DiffusionKernel::FloydSteinberg, 1.0f, {"10110101", "10100101", "10010101", "10101010"},
       {"01010101", "10100100", "00101010", "01001001"}},
      {"atkinson", DiffusionKernel::Atkinson, 1.0f, {"11111111", "00100001", "11001100", "01011011"},
       {"00100100", "11001001", "00110010", "00100110"}},
      {"jjn", DiffusionKernel::JarvisJudiceNinke, 1.0f, {"11111111", "10000000", "10010101", "01011011"},
       {"00100100", "01010010", "10101101", "00100100"}},
      {"stucki", DiffusionKernel::Stucki, 1.0f, {"11111111", "10000000", "10101011", "01010101"},
       {"01001001", "10010010", "01101010", "01000101"}},
      {"sierra", DiffusionKernel::Sierra, 1.0f, {"11111111", "10000000", "10010110", "01011001"},
       {"00100100", "01010101", "10010010", "01010010"}},
      {"sierra2", DiffusionKernel::Sierra2, 1.0f, {"11011011", "10010001", "10101100", "01001001"},
       {"01001001", "00101010", "10010010", "10010110"}},
      {"sierra-lite", DiffusionKernel::SierraLite, 1.0f, {"10101010", "01010101", "10101010", "01010101"},
       {"01010101", "10100100", "00101010", "01001001"}},
      {"fs at half strength", DiffusionKernel::FloydSteinberg, 0.5f, {"11111111", "01010101", "10101010", "01110111"}, {}},
      {"fs at no strength", DiffusionKernel::FloydSteinberg, 0.0f, std::vector<std::string>(4, "11111111"), {}},
  };
  const FitTarget target = BlackAndWhiteTarget();
  FitTarget oneBitTarget = target;
  oneBitTarget.Palette[kOneBitOnEntry] = 0xFFFFFF, oneBitTarget.Palette[kOneBitOffEntry] = 0x000000;
  for (const KernelCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const FitDomain domain = FlatGreyDomain(0.42f, 2, 1, 8, 4);
    for (RegisterMode mode : {RegisterMode::Four, RegisterMode::Five}) {
      DisplayLayout layout = EmptyLayout(128, 5, target);
      for (auto& registers : layout.Registers) registers = {kBlack, kWhite, kBlack, kBlack, kGrey};
      DiffuseError(layout, domain, target, {c.Kernel, c.Strength}, mode);
      EXPECT_EQ(ValueRows(layout, 2, 1, 8, 4), c.Values);
      EXPECT_EQ(ValueRows(layout, 0, 0, 128, 1), std::vector<std::string>{std::string(128, '0')});
    }
    if (c.OneBit.empty()) continue;
    LinearPicture frame(8, 4);
    std::fill(frame.Rgb.begin(), frame.Rgb.end(), 0.42f);
    const OneBitLayout bits = FitOneBit(frame, {0, 0, 8, 4}, oneBitTarget, Dithering::ErrorDiffusion, {c.Kernel, 1.0f});
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < 4; ++y) {
      std::string row;
      for (uint32_t x = 0; x < 8; ++x) row += char('0' + bits.Bits[y * 8 + x]);
      rows.push_back(row);
    }
    EXPECT_EQ(rows, c.OneBit);
  }
}

TEST(ErrorDiffusionTest, AValueOfThreeShowsRegisterFourOnlyInAMarkedCell) {
  // Registers black but for register 4, white: only the marked cell (pixels 4-7 of lines 0-7) can
  // show white, so the error a light grey leaves piles up everywhere else and its pixels stay black.
  const FitTarget target = BlackAndWhiteTarget();
  const FitDomain domain = FlatGreyDomain(0.8f, 0, 0, 12, 8);
  DisplayLayout layout = EmptyLayout(128, 8, target);
  for (auto& registers : layout.Registers) registers = {kBlack, kBlack, kBlack, kBlack, kWhite};
  layout.InverseCellMap[1] = kMarkedCell;
  DiffuseError(layout, domain, target, {DiffusionKernel::Atkinson, 1.0f}, RegisterMode::Five);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 12; ++x) {
      const bool inCell = x >= 4 && x < 8;
      EXPECT_EQ(ShownIndex(layout, x, y), inCell ? kWhite : kBlack) << x << ", " << y;
    }
}

// --- The ordered pattern --------------------------------------------------------------------------

TEST(OrderedDitheringTest, ThresholdsFollowTheDisplayPosition) {
  // A line showing white (value 0) and black (value 1) over a flat grey of linear light s mixes the
  // two with white's share s: a pixel is white where the 4x4 Bayer threshold (k + 0.5) / 16 at its
  // display position lies below s. The domain starts at pixel 1 of line 2, so its first line takes
  // the Bayer row 3 11 1 9 from its second entry on.
  //   s = 0.27 (4.32 / 16): white where k <= 3; k = 4, though below s * 16, stays black.
  //   s = 0.52 (8.32 / 16): white where k <= 7; k = 8 stays black.
  const PatternCase cases[] = {
      {0.27f, {"10101010", "11111111", "10101010", "11111111"}},
      {0.52f, {"10101010", "01010101", "10101010", "01010101"}},
  };
  const FitTarget target = BlackAndWhiteTarget();
  const PoolColors pool = MakePoolColors(target);
  const LineSlots slots = {1, 0, 0, 0, 0};  // pool positions: white, then black
  for (const PatternCase& c : cases) {
    const FitDomain domain = FlatGreyDomain(c.Grey, 1, 2, 8, 4);
    const ErrorModel model(domain, pool, false);
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < domain.Height; ++y) {
      LineScratch scratch;
      scratch.Values.resize(domain.Width);
      model.LineOptionSlots(y, scratch);
      ChooseValuesByRule(model, y, scratch, slots, 2, Dithering::Ordered, domain.Left, domain.Top);
      rows.emplace_back(scratch.Values.begin(), scratch.Values.end());
      for (char& value : rows.back()) value = char('0' + value);
    }
    EXPECT_EQ(rows, c.Values) << c.Grey;
  }
}

}  // namespace
}  // namespace vexlume
