// What the PNG decoder allocates: every failed allocation is EOutOfMemory, whoever asked for it, and
// no chunk makes it allocate what the chunk claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "image/indexed_image.h"
#include "image/png_library.h"
#include "image/png_loader.h"
#include "io/failure.h"
#include "io/files.h"
#include "support/image_fixtures.h"

namespace vexlume::test {
namespace {

// A heap that grants a number of allocations and then runs out.
class RunningOut final : public PngMemory {
 public:
  explicit RunningOut(int grants) : Grants_(grants) {}
  void* Allocate(size_t size) noexcept override {
    if (Grants_ == 0) {
      Refused_ = true;
      return nullptr;
    }
    --Grants_;
    return PngMemory::Allocate(size);
  }
  bool Refused() const { return Refused_; }

 private:
  int Grants_;
  bool Refused_ = false;
};

TEST(PngLoader, EveryFailedAllocationIsOutOfMemory) {
  // Read whole (libpng's zlib stream and the decoder's own count of it), cropped and interlaced, and
  // truecolour kept as colours.
  struct Case {
    const char* Name;
    Bytes Png;
    DecodeLimits Limits;
  };
  const std::vector<Case> cases = {
      {"indexed", BuildPng(PatternedPng(kPngIndexed, 8, 16, 16)), {}},
      {"interlaced RGBA, cropped", BuildPng(PatternedPng(kPngRgba, 8, 16, 16, Interlacing::Adam7)), {.KeepColumns = 5, .KeepRows = 8}},
      {"16-bit RGB as colours", BuildPng(PatternedPng(kPngRgb, 16, 16, 16)), {.TrueColor = TrueColorPixels::OwnColors}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Until a read is granted every allocation it asks for.
    for (int grants = 0;; ++grants) {
      RunningOut memory(grants);
      GeneratedFile file = FileOf(c.Png);
      try {
        ReadPng(file, c.Limits, memory);
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.Kind(), FailureKind::OutOfMemory) << grants << " granted: " << failure.Message();
        EXPECT_EQ(failure.Message(), "Out of memory");
      }
      if (!memory.Refused()) break;
      ASSERT_LT(grants, 1000);
    }
  }
}

// Ours, here met inside a libpng callback, as libpng's.
TEST(PngLoader, OurOwnFailedAllocationIsOutOfMemoryToo) {
  class ExhaustedFile final : public ReadableFile {
   public:
    uint64_t Size() override { return 100; }
    size_t ReadAt(uint64_t, void*, size_t) override { throw std::bad_alloc(); }
    void Close() override {}
  } file;
  try {
    ReadPng(file, {});
    ADD_FAILURE() << "loaded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Kind(), FailureKind::OutOfMemory);
    EXPECT_EQ(failure.Message(), "Out of memory");
  }
}

// A heap that remembers the largest block it was asked for.
class LargestBlock final : public PngMemory {
 public:
  void* Allocate(size_t size) noexcept override {
    Largest_ = std::max(Largest_, size);
    return PngMemory::Allocate(size);
  }
  size_t Largest() const { return Largest_; }

 private:
  size_t Largest_ = 0;
};

Bytes KeptFinding(const std::string& name) {
  std::ifstream in(std::string(VEXLUME_TEST_DATA) + "/fuzz/png/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture with `chunk` between its header and its image data.
Bytes WithChunkBeforeImageData(const Bytes& png, const Bytes& chunk) {
  const auto at = static_cast<std::ptrdiff_t>(*FindPngChunk(png, "IDAT"));
  Bytes out(png.begin(), png.begin() + at);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + at, png.end());
  return out;
}

// A zTXt chunk once made libpng allocate the 1.8 GB it claimed (a kept fuzz finding). Text, colour
// profiles and the other chunks that change nothing here are skipped unread, in small blocks, however
// long they claim to be: one that claims more than the file holds is a file cut short (Read Error),
// one that is really there is passed over and the picture loads as it would without it. Neither takes
// a block of memory anywhere near its length.
TEST(PngLoader, ChunksThatChangeNothingAreSkippedWithoutAllocatingWhatTheyClaim) {
  constexpr size_t kSmallBlock = 64 * 1024;
  const Bytes finding = KeptFinding("ztxt-claims-1867072577-bytes.png");
  ASSERT_EQ(PngChunkLength(finding, *FindPngChunk(finding, "zTXt")), 1867072577u);
  // Read whole, as an input picture, as a colour map.
  const DecodeLimits limitsOfEachUse[] = {
      {}, {.MaxWidth = 515, .MaxHeight = 256}, {.KeepColumns = 5, .KeepRows = 256, .TrueColor = TrueColorPixels::OwnColors}};
  for (const DecodeLimits& limits : limitsOfEachUse) {
    LargestBlock memory;
    GeneratedFile file = FileOf(finding);
    try {
      ReadPng(file, limits, memory);
      ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Kind(), FailureKind::PngError);
      EXPECT_EQ(failure.Message(), "Read Error");
    }
    EXPECT_LT(memory.Largest(), kSmallBlock);
  }

  const PngFields fields = PatternedPng(kPngIndexed, 8, 24, 10);
  const Bytes plain = BuildPng(fields);
  for (const char* type : {"zTXt", "tEXt", "iTXt", "iCCP"}) {
    SCOPED_TRACE(type);
    Bytes chunk;
    AppendPngChunk(chunk, type, Bytes(size_t{1} << 20, 'x'));
    LargestBlock memory;
    GeneratedFile file = FileOf(WithChunkBeforeImageData(plain, chunk));
    const IndexedImage image = ReadPng(file, {}, memory);
    EXPECT_EQ(KeptPixels(image), SamplesAsPixels(fields));
    EXPECT_LT(memory.Largest(), kSmallBlock);
  }
}

}  // namespace
}  // namespace vexlume::test
