// The BMP reader over the shared corpus of real files: what each file is expected to give, and files
// of the same picture in other forms giving the same pixels.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "image/indexed_image.h"
#include "io/failure.h"
#include "io/files.h"
#include "support/corpus.h"
#include "support/corpus_fixture.h"
#include "support/image_fixtures.h"

namespace vexlume::test {
namespace {

class BmpCorpus : public CorpusFormatTest {
 protected:
  BmpCorpus() : CorpusFormatTest("bmp") {}
  std::vector<CorpusEntry> Expecting(const std::string& expect) const {
    std::vector<CorpusEntry> found;
    for (const CorpusEntry& entry : Entries_)
      if (entry.Expect == expect) found.push_back(entry);
    return found;
  }
  Bytes PixelsOf(const std::string& name) const {
    for (const CorpusEntry& entry : Entries_)
      if (entry.Name == name) return JoinedPixels(LoadCorpusFile(entry));
    ADD_FAILURE() << name << " is not in the manifest";
    return {};
  }
};

TEST_F(BmpCorpus, ConvertFilesHoldTheirPixels) {
  for (const CorpusEntry& entry : Expecting("convert")) {
    SCOPED_TRACE(entry.Name);
    IndexedImage image;
    ASSERT_NO_THROW(image = LoadCorpusFile(entry));
    EXPECT_NE(image.Format(), PixelFormat::Neither);
    EXPECT_EQ(image.KeptWidth(), image.Width());
    EXPECT_EQ(image.KeptHeight(), image.Height());
    if (!entry.PixelsSha256.empty()) {
      EXPECT_EQ(Sha256Hex(JoinedPixels(image)), entry.PixelsSha256);
    }
  }
}

TEST_F(BmpCorpus, SamePicturesGiveTheSamePixels) {
  const Bytes pal8 = PixelsOf("bmpsuite/g/pal8.bmp");
  ASSERT_EQ(pal8.size(), 127u * 64);
  for (const char* name : {"pal8-0", "pal8os2", "pal8rle", "pal8topdown", "pal8v4", "pal8v5"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PixelsOf(std::string("bmpsuite/g/") + name + ".bmp"), pal8);
  }
  EXPECT_EQ(PixelsOf("bmpsuite/g/pal4rle.bmp"), PixelsOf("bmpsuite/g/pal4.bmp"));
}

// The questionable files that we read must look like the suite's renderings of them, with pixels
// that RLE leaves undefined in colour 0.
TEST_F(BmpCorpus, QuestionableFilesWeReadMatchTheirRenderings) {
  const std::map<std::string, std::string> renderings = {
      {"pal4rlecut", "pal4rlecut-0"},   {"pal4rletrns", "pal4rletrns-0"}, {"pal8rlecut", "pal8rlecut-0"},
      {"pal8rletrns", "pal8rletrns-0"}, {"pal8offs", "pal8"},             {"pal8os2-hs", "pal8"},
      {"pal8os2-sz", "pal8"},           {"pal8os2sp", "pal8"},            {"pal8os2v2-16", "pal8"},
      {"pal8os2v2-40sz", "pal8"},       {"pal8os2v2-sz", "pal8"},         {"pal8os2v2", "pal8"},
  };
  SystemFileSystem files;
  for (const auto& [name, rendering] : renderings) {
    SCOPED_TRACE(name);
    IndexedImage bmp;
    IndexedImage png;
    ASSERT_NO_THROW(bmp.LoadBmp(files, std::string(VEXLUME_CORPUS) + "/bmpsuite/q/" + name + ".bmp"));
    png.LoadPng(files, std::string(VEXLUME_CORPUS) + "/bmpsuite/reference/" + rendering + ".png");
    ASSERT_EQ(bmp.Width(), png.Width());
    ASSERT_EQ(bmp.Height(), png.Height());
    for (uint32_t y = 0; y < bmp.Height(); ++y)
      for (uint32_t x = 0; x < bmp.Width(); ++x) ASSERT_EQ(bmp.PixelColor(x, y), png.PixelColor(x, y)) << x << ", " << y;
  }
}

TEST_F(BmpCorpus, OtherPixelSizesLoadTheirHeaderOnly) {
  for (const CorpusEntry& entry : Expecting("pixel-size")) {
    SCOPED_TRACE(entry.Name);
    IndexedImage image;
    ASSERT_NO_THROW(image = LoadCorpusFile(entry));
    EXPECT_EQ(image.Format(), PixelFormat::Neither);
  }
}

TEST_F(BmpCorpus, RefusedFilesFail) {
  for (const CorpusEntry& entry : Expecting("refuse")) {
    SCOPED_TRACE(entry.Name);
    try {
      LoadCorpusFile(entry);
      ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Kind(), FailureKind::InvalidGraphic) << failure.Message();
    }
  }
}

TEST_F(BmpCorpus, QuestionableFilesLoadOrFail) {
  for (const CorpusEntry& entry : Expecting("either")) {
    SCOPED_TRACE(entry.Name);
    try {
      LoadCorpusFile(entry);
    } catch (const Failure&) {
    }
  }
}

}  // namespace
}  // namespace vexlume::test
