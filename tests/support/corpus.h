// The shared corpus of real BMP and PNG files, and the digest its manifest gives of their pixels.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/indexed_image.h"
#include "support/image_fixtures.h"

namespace vexlume::test {

std::string Sha256Hex(const Bytes& bytes);

struct CorpusEntry {
  std::string Path;  // full path
  std::string Name;  // relative to the corpus
  std::string Format;
  std::string Expect;
  std::string PixelsSha256;
};

// The corpus directory, or nothing when it is not there.
std::optional<std::string> CorpusDirectory();
std::vector<CorpusEntry> ReadCorpusManifest(const std::string& directory);
// Loads a corpus file by its format with default limits.
IndexedImage LoadCorpusFile(const CorpusEntry& entry);

}  // namespace vexlume::test
