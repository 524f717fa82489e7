// vexlume-view: the checks of the three files it reads, before it writes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "io/failure.h"
#include "support/memory_files.h"
#include "support/display_fixtures.h"
#include "support/run_harness.h"
#include "view/viewer.h"

namespace vexlume::test {
namespace {

struct FileCase {
  const char* What;
  std::function<void(MemoryFileSystem&)> Change;
  std::vector<std::string> Options;
  FailureKind Kind;
  std::string Message;
};

TEST(ViewFiles, MissingFilesAndSizesThatDoNotFitFailBeforeAnyOutput) {
  // Lines of 2 bytes (a 60-byte cell map), 3 lines (a 10-byte bitmap file).
  const auto resize = [](const char* name, size_t size) {
    return [=](MemoryFileSystem& fs) { fs.Files[name].resize(size); };
  };
  const auto erase = [](const char* name) { return [=](MemoryFileSystem& fs) { fs.Files.erase(name); }; };
  const std::string notPerLine = ": not 30 bytes for each byte of a line of 1 to 255 bytes";
  const FileCase cases[] = {
      {"no bitmap file", erase("pic.mic"), {}, FailureKind::InOutError, "File not found: \"pic.mic\""},
      {"no register table", erase("pic.col"), {}, FailureKind::InOutError, "File not found: \"pic.col\""},
      {"no cell map and no -w", erase("pic.inv"), {}, FailureKind::InOutError,
       "File not found: \"pic.inv\" (without it, -w must give the line width)"},
      {"cell map of 61 bytes", resize("pic.inv", 61), {}, FailureKind::InvalidFiles,
       "The cell-map file \"pic.inv\" holds 61 bytes" + notPerLine},
      {"empty cell map", resize("pic.inv", 0), {}, FailureKind::InvalidFiles,
       "The cell-map file \"pic.inv\" holds 0 bytes" + notPerLine},
      {"cell map for lines of 256 bytes", resize("pic.inv", 30 * 256), {}, FailureKind::InvalidFiles,
       "The cell-map file \"pic.inv\" holds 7680 bytes" + notPerLine},
      {"-w that disagrees with the cell map", {}, {"-w", "3"}, FailureKind::InvalidFiles,
       "The cell-map file \"pic.inv\" holds 60 bytes, for lines of 2 bytes, but -w gives 3 bytes"},
      {"bitmap file of 11 bytes", resize("pic.mic", 11), {}, FailureKind::InvalidFiles,
       "The bitmap file \"pic.mic\" holds 11 bytes: not whole lines of 2 bytes and the 4 colour bytes"},
      {"bitmap file of 3 bytes", resize("pic.mic", 3), {}, FailureKind::InvalidFiles,
       "The bitmap file \"pic.mic\" holds 3 bytes: not whole lines of 2 bytes and the 4 colour bytes"},
      {"bitmap file against the width of -w", erase("pic.inv"), {"-w", "4"}, FailureKind::InvalidFiles,
       "The bitmap file \"pic.mic\" holds 10 bytes: not whole lines of 4 bytes and the 4 colour bytes"},
      {"bitmap file without lines", resize("pic.mic", 4), {}, FailureKind::InvalidFiles,
       "The bitmap file \"pic.mic\" holds 4 bytes: no line of 2 bytes before the 4 colour bytes"},
      {"bitmap file of 257 lines", resize("pic.mic", 4 + 2 * 257), {}, FailureKind::InvalidFiles,
       "The bitmap file \"pic.mic\" holds 518 bytes: 257 lines of 2 bytes, more than the 256 that the register "
       "tables hold"},
      {"register table of 1279 bytes", resize("pic.col", 1279), {}, FailureKind::InvalidFiles,
       "The register-table file \"pic.col\" holds 1279 bytes instead of 1280"},
      {"register table of 1281 bytes", resize("pic.col", 1281), {}, FailureKind::InvalidFiles,
       "The register-table file \"pic.col\" holds 1281 bytes instead of 1280"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.What);
    MemoryFileSystem fs;
    StoreDisplayFiles(fs, MixedFiles(2, 3));
    if (c.Change) c.Change(fs);
    std::vector<std::string> arguments = {"pic.mic"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    const RunResult result = RunViewerOn(fs, arguments);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Err, ViewReport(c.Kind, c.Message));
    EXPECT_EQ(result.Out, "");
    EXPECT_FALSE(fs.IsExistingFile("pic.mic.png"));
  }
}

TEST(ViewFiles, AcceptsEveryLineWidthAndNumberOfLinesThatTheDisplayHas) {
  struct Case {
    unsigned LineBytes;
    uint32_t Lines;
    bool CellMap;
  };
  const Case cases[] = {{1, 1, true}, {1, 256, true}, {255, 1, true}, {255, 256, false}, {40, 96, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.LineBytes << " x " << c.Lines << (c.CellMap ? "" : " with -w"));
    MemoryFileSystem fs;
    StoreDisplayFiles(fs, MixedFiles(c.LineBytes, c.Lines));
    std::vector<std::string> arguments = {"pic.mic"};
    if (!c.CellMap) {
      fs.Files.erase("pic.inv");
      arguments.insert(arguments.end(), {"-w", std::to_string(c.LineBytes)});
    }
    const RunResult result = RunViewerOn(fs, arguments);
    ASSERT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(result.Out, SizeReport(c.LineBytes, c.Lines, LineEnd::Lf));
    const DecodedPng png = DecodeViewPng(fs.Files.at("pic.mic.png"));
    EXPECT_EQ(png.Width, c.LineBytes * 8 * kDefaultScale);
    EXPECT_EQ(png.Height, c.Lines * kDefaultScale);
  }
}

TEST(ViewFiles, WithoutACellMapNoCellIsMarked) {
  DisplayFiles files = MixedFiles(4, 10);
  std::fill(files.Bitmap.begin(), files.Bitmap.end(), 0xFF);
  MemoryFileSystem fs;
  StoreDisplayFiles(fs, files);
  fs.Files.erase("pic.inv");
  ASSERT_EQ(RunViewerOn(fs, {"pic.mic", "-w", "4", "-s", "1"}).ExitStatus, 0);
  const DecodedPng png = DecodeViewPng(fs.Files.at("pic.mic.png"));
  for (uint32_t y = 0; y < files.Lines; ++y)
    for (uint32_t x = 0; x < png.Width; ++x) ASSERT_EQ(png.Rows[y][x], files.Register(3, y)) << x << ", " << y;
}

}  // namespace
}  // namespace vexlume::test
