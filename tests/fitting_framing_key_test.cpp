// The framing key, by which the studio keeps a picture's framing for the next fit: settings that
// frame a picture otherwise never share a key, and settings that differ only in the search do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fitting/fit_picture.h"
#include "fitting/fit_settings.h"

namespace vexlume::test {
namespace {

FitSettings SettingsOf(const std::vector<std::string>& arguments) {
  FitSettings settings;
  std::vector<std::string> palettes;
  ReadFitSettings(arguments, settings, palettes);
  FinishFitSettings(settings);
  return settings;
}

bool SameFrame(const FramedUpload& a, const FramedUpload& b) {
  return a.Framed.Frame.Width == b.Framed.Frame.Width && a.Framed.Frame.Height == b.Framed.Frame.Height &&
         a.Framed.Frame.Rgb == b.Framed.Frame.Rgb && a.Framed.Covered.X == b.Framed.Covered.X &&
         a.Framed.Covered.Y == b.Framed.Covered.Y && a.Framed.Covered.Width == b.Framed.Covered.Width &&
         a.Framed.Covered.Height == b.Framed.Covered.Height;
}

TEST(FramingKey, SettingsThatFrameOtherwiseNeverShareAKey) {
  const std::filesystem::path path = std::filesystem::path(VEXLUME_SOURCE_DIR) / "examples" / "meadow.png";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  // Each framing option alone, and some options of the search alone.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--width", "192"},
      {"--lines", "100"},
      {"--scale", "fit"},
      {"--scale", "fit", "--gravity", "top-left"},
      {"--crop"},
      {"--crop-rect", "100,50,300,200"},
      {"--crop-rect", "100,50,300,201"},
      {"--scale", "none", "--pixel", "square"},
      {"--scale", "none"},
      {"--brightness", "120"},
      {"--contrast", "80"},
      {"--saturation", "50"},
      {"--gamma", "1.5"},
      {"--scale", "fit", "--background", "#00ff80"},
      {"--scale", "fit", "--background", "200"},
      {"--dither", "ordered"},
      {"--effort", "3", "--seed", "7"},
      {"--registers", "4"},
  };
  std::vector<FramedUpload> framed;
  std::vector<std::string> keys;
  for (const auto& arguments : cases) {
    const FitSettings settings = SettingsOf(arguments);
    framed.push_back(FramePictureBytes("meadow.png", bytes, settings));
    keys.push_back(FramingKey("meadow.png", settings));
  }
  for (size_t i = 0; i < cases.size(); ++i)
    for (size_t j = i + 1; j < cases.size(); ++j) {
      SCOPED_TRACE("case " + std::to_string(i) + " against case " + std::to_string(j));
      // The same key must mean the same frame; another frame, another key.
      if (!SameFrame(framed[i], framed[j])) {
        EXPECT_NE(keys[i], keys[j]);
      }
      if (keys[i] == keys[j]) {
        EXPECT_TRUE(SameFrame(framed[i], framed[j]));
      }
    }
  // The search's options alone keep the key: the framing is kept across them.
  for (const size_t search : {cases.size() - 3, cases.size() - 2, cases.size() - 1}) EXPECT_EQ(keys[search], keys[0]);
  // The name is in it: it appears in what the reading warns of.
  EXPECT_NE(FramingKey("other.png", SettingsOf({})), keys[0]);
}

}  // namespace
}  // namespace vexlume::test
