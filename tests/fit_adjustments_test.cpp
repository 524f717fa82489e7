// The picture adjustments on flat colours whose every result is worked out: HSL modulation for
// brightness and saturation, contrast around mid-grey and gamma, each on sRGB-encoded values and
// rounded to whole bytes.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "fit/adjustments.h"

namespace vexlume {
namespace {

struct AdjustCase {
  const char* Name;
  PictureAdjustments Adjustments;
  std::array<uint8_t, 3> From, To;
};

TEST(PictureAdjustmentsTest, AFlatColourTakesItsWorkedOutValue) {
  // (200, 120, 40) is HSL lightness 120/255, saturation 2/3, hue 30 degrees: brightness scales the
  // lightness (50 %: 60/255, so chroma 80/255 around it), saturation the saturation; contrast moves
  // each value from 127.5 by its share (50 %: 200 -> 163.75 -> 164), clamped; gamma 2 takes square
  // roots (120/255 -> 174.93 -> 175).
  const AdjustCase cases[] = {
      {"brightness 50", {.Brightness = 50}, {200, 120, 40}, {100, 60, 20}},
      {"brightness 150", {.Brightness = 150}, {200, 120, 40}, {230, 180, 130}},
      {"brightness 0", {.Brightness = 0}, {200, 120, 40}, {0, 0, 0}},
      {"saturation 0", {.Saturation = 0}, {200, 120, 40}, {120, 120, 120}},
      {"saturation 50", {.Saturation = 50}, {200, 120, 40}, {160, 120, 80}},
      {"saturation 200, held at full", {.Saturation = 200}, {200, 120, 40}, {240, 120, 0}},
      {"saturation leaves a grey grey", {.Saturation = 300}, {128, 128, 128}, {128, 128, 128}},
      {"contrast 50", {.Contrast = 50}, {200, 120, 40}, {164, 124, 84}},
      {"contrast 150, clamped", {.Contrast = 150}, {200, 120, 40}, {236, 116, 0}},
      {"gamma 2", {.Gamma = 2.0}, {200, 120, 40}, {226, 175, 101}},
      {"gamma 0.5", {.Gamma = 0.5}, {200, 120, 40}, {157, 56, 6}},
      {"brightness before contrast", {.Brightness = 50, .Contrast = 50}, {200, 120, 40}, {114, 94, 74}},
      {"unchanged", {}, {200, 120, 40}, {200, 120, 40}},
  };
  for (const AdjustCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A row of three pixels of the colour: each pixel is adjusted alike.
    uint8_t row[9];
    for (int i = 0; i < 3; ++i) std::copy(c.From.begin(), c.From.end(), row + 3 * i);
    AdjustSrgbRow(c.Adjustments, row, 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ((std::array<uint8_t, 3>{row[3 * i], row[3 * i + 1], row[3 * i + 2]}), c.To) << "pixel " << i;
  }
}

}  // namespace
}  // namespace vexlume
