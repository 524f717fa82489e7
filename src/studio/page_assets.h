// The page's files, compiled into the program from src/studio/page/ (the build makes
// page_assets.cpp of them): the studio needs nothing installed and fetches nothing.
#pragma once

#include <string_view>
#include <vector>

namespace vexlume {

struct PageAsset {
  const char* Path;  // as requested: "/", "/studio.js"
  const char* Type;  // its Content-Type
  std::string_view Content;
};

const std::vector<PageAsset>& PageAssets();

}  // namespace vexlume
