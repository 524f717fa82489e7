// The house of layers: each folder of src/ includes only its own headers and those of the folders
// below it, so that the code reads from the ground up and nothing depends on what stands above it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlume {
namespace {

namespace fs = std::filesystem;

// The layers from the ground up. Folders of one floor (the programs) may not include each other.
const std::map<std::string, int> kFloorOf = {
    {"io", 0},      {"color", 1},  {"image", 2},   {"display", 3}, {"convert", 4},
    {"fit", 5},     {"app", 6},    {"fitting", 7}, {"vexlume", 8}, {"view", 8},
    {"fitter", 8},  {"studio", 8},
};

// Layers of many headers show the layers above one header, their front; the rest is their own.
const std::map<std::string, std::string> kFrontOf = {{"image", "image/image.h"}, {"fit", "fit/fit.h"}};

struct Include {
  std::string File;
  int Line;
  std::string Header;
};

// The header of a line `#include "header"` (blanks allowed around the '#'), or nothing.
std::optional<std::string> QuotedInclude(std::string_view text) {
  const auto skipBlanks = [&] {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  };
  skipBlanks();
  if (!text.starts_with('#')) return std::nullopt;
  text.remove_prefix(1);
  skipBlanks();
  if (!text.starts_with("include")) return std::nullopt;
  text.remove_prefix(7);
  skipBlanks();
  if (!text.starts_with('"')) return std::nullopt;
  text.remove_prefix(1);
  const size_t end = text.find('"');
  if (end == 0 || end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(0, end));
}

std::vector<Include> ProjectIncludes(const fs::path& file) {
  std::vector<Include> includes;
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line)
    if (const auto header = QuotedInclude(text)) includes.push_back({file.string(), line, *header});
  return includes;
}

TEST(Layering, EveryFolderIncludesOnlyItselfAndTheFloorsBelow) {
  const fs::path source = fs::path(VEXLUME_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(source)) << source;
  size_t includes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    const std::string folder = fs::relative(entry.path(), source).begin()->string();
    const auto own = kFloorOf.find(folder);
    ASSERT_NE(own, kFloorOf.end()) << "src/" << folder << " has no floor in the table of this test";
    for (const Include& include : ProjectIncludes(entry.path())) {
      ++includes;
      const std::string target = include.Header.substr(0, include.Header.find('/'));
      if (target == folder) continue;
      const auto floor = kFloorOf.find(target);
      EXPECT_TRUE(floor != kFloorOf.end() && floor->second < own->second)
          << include.File << ":" << include.Line << " (" << folder << ") includes \"" << include.Header << "\"";
      const auto front = kFrontOf.find(target);
      EXPECT_TRUE(front == kFrontOf.end() || include.Header == front->second)
          << include.File << ":" << include.Line << " (" << folder << ") includes \"" << include.Header
          << "\" instead of the front of its layer, \"" << front->second << "\"";
    }
  }
  // A reader that found no include at all would let everything pass.
  EXPECT_GT(includes, 100u);
}

}  // namespace
}  // namespace vexlume
