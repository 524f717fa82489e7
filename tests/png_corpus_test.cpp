// PNG loading over the shared corpus of real files: what each file is expected to give, and interlaced
// files giving the pixels of their twins.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/indexed_image.h"
#include "io/failure.h"
#include "support/corpus.h"
#include "support/corpus_fixture.h"
#include "support/image_fixtures.h"
#include "support/png_streams.h"

namespace vexlume::test {
namespace {

class PngCorpus : public CorpusFormatTest {
 protected:
  PngCorpus() : CorpusFormatTest("png") {}
};

TEST_F(PngCorpus, ConvertFilesHoldTheirPixels) {
  for (const CorpusEntry& entry : Entries_) {
    if (entry.Expect != "convert") continue;
    SCOPED_TRACE(entry.Name);
    IndexedImage image;
    ASSERT_NO_THROW(image = LoadCorpusFile(entry));
    EXPECT_EQ(image.Format(), PixelFormat::EightBit);
    EXPECT_TRUE(image.HasPixels());
    if (!entry.PixelsSha256.empty()) {
      EXPECT_EQ(Sha256Hex(JoinedPixels(image)), entry.PixelsSha256);
    }
  }
}

TEST_F(PngCorpus, RefusedFilesFail) {
  for (const CorpusEntry& entry : Entries_) {
    if (entry.Expect != "refuse") continue;
    SCOPED_TRACE(entry.Name);
    try {
      LoadCorpusFile(entry);
      ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Kind(), FailureKind::PngError) << failure.Message();
    }
  }
}

// PngSuite names an interlaced file with an "i" where its twin has an "n": basi0g01, basn0g01.
TEST_F(PngCorpus, InterlacedFilesEqualTheirTwins) {
  std::map<std::string, const CorpusEntry*> byName;
  for (const CorpusEntry& entry : Entries_) byName[entry.Name] = &entry;
  int pairs = 0;
  for (const CorpusEntry& entry : Entries_) {
    const size_t base = entry.Name.rfind('/') + 1;
    if (entry.Expect != "convert" || entry.Name.compare(0, 9, "pngsuite/") != 0 || entry.Name[base + 3] != 'i') continue;
    std::string twin = entry.Name;
    twin[base + 3] = 'n';
    if (!byName.count(twin)) continue;
    SCOPED_TRACE(entry.Name);
    EXPECT_EQ(JoinedPixels(LoadCorpusFile(entry)), JoinedPixels(LoadCorpusFile(*byName[twin])));
    ++pairs;
  }
  EXPECT_GT(pairs, 0);
}

// The image data of each file, deflated again with a full window so that the decoder takes it in one
// go where it can: the file loads, or fails, as libpng reading it row by row has it. And the pixels
// are those of the file as it came.
TEST_F(PngCorpus, FilesDecodedInOneGoLoadAsLibpngLoadsThem) {
  int compared = 0;
  for (const CorpusEntry& entry : Entries_) {
    SCOPED_TRACE(entry.Name);
    std::ifstream in(entry.Path, std::ios::binary);
    const Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<Bytes> again = WithImageDataDeflatedAgain(png);
    if (!again) continue;
    const std::string outcome = LoadOutcome(*again);
    EXPECT_EQ(outcome, LoadOutcome(WithTextBeforeEnd(*again)));
    if (entry.Expect == "convert") {
      EXPECT_EQ(outcome, LoadOutcome(png));
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace vexlume::test
