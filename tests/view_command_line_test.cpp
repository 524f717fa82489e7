// vexlume-view: its command line, the names it derives and the outputs it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/failure.h"
#include "support/memory_files.h"
#include "support/display_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

// Standard output has the usage text; a command line that cannot be used also says why, in one line
// on standard error.
TEST(ViewCommandLine, ShowsTheUsageForNoArgumentsAndForCommandLinesThatCannotBeUsed) {
  struct Case {
    std::vector<std::string> Arguments;
    int ExitStatus;
    std::string Reason;
  };
  const std::string scaleRange = "the option -s takes a whole number from 1 to 16, not ";
  const Case cases[] = {
      {{}, 0, ""},
      {{"--help"}, 0, ""},
      {{"pic.mic", "-?"}, 0, ""},
      {{"--HELP", "pic.mic"}, 0, ""},
      {{"-h"}, 2, "no input file is named"},
      {{"-s", "2"}, 2, "no input file is named"},
      {{"pic.mic", "a.png", "b.png"}, 2,
       "a third file name \"b.png\" follows the input \"pic.mic\" and the output \"a.png\""},
      {{"pic.mic", "-p"}, 2, "the option -p needs a value after it"},
      {{"pic.mic", "-w"}, 2, "the option -w needs a value after it"},
      {{"pic.mic", "-s"}, 2, "the option -s needs a value after it"},
      {{"pic.mic", "-s", "0"}, 2, scaleRange + "\"0\""},
      {{"pic.mic", "-s", "17"}, 2, scaleRange + "\"17\""},
      {{"pic.mic", "-s", ""}, 2, scaleRange + "\"\""},
      {{"pic.mic", "-s", "+2"}, 2, scaleRange + "\"+2\""},
      {{"pic.mic", "-s", "2x"}, 2, scaleRange + "\"2x\""},
      {{"pic.mic", "-s", "99999999999999999999"}, 2, scaleRange + "\"99999999999999999999\""},
      {{"pic.mic", "-w", "0"}, 2, "the option -w takes a whole number from 1 to 255, not \"0\""},
      {{"pic.mic", "-w", "256"}, 2, "the option -w takes a whole number from 1 to 255, not \"256\""},
      {{"pic.mic", "-x"}, 2, "unknown option \"-x\""},
      {{"--scale", "2", "pic.mic"}, 2, "unknown option \"--scale\""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.Arguments) line += "[" + argument + "] ";
    SCOPED_TRACE(line);
    MemoryFileSystem fs;
    StoreDisplayFiles(fs, MixedFiles(2, 3));
    const RunResult result = RunViewerOn(fs, c.Arguments);
    EXPECT_EQ(result.ExitStatus, c.ExitStatus);
    EXPECT_NE(result.Out.find(kViewUsageLine), std::string::npos) << result.Out;
    EXPECT_EQ(result.Err, c.Reason.empty() ? "" : "vexlume-view: " + c.Reason + "\n");
    EXPECT_EQ(fs.Files.size(), 3u);
  }
}

TEST(ViewCommandLine, OptionsStandAnywhereInEitherCase) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Output;
    uint32_t Scale;
  };
  const Case cases[] = {
      {{"pic.mic"}, "pic.mic.png", 2},
      {{"pic.mic", "out.png"}, "out.png", 2},
      {{"-S", "3", "pic.mic"}, "pic.mic.png", 3},
      {{"pic.mic", "-s", "16", "out.png"}, "out.png", 16},
      {{"-W", "2", "pic.mic", "-s", "01", "out.png"}, "out.png", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Output + " at " + std::to_string(c.Scale));
    MemoryFileSystem fs;
    StoreDisplayFiles(fs, MixedFiles(2, 3));
    const RunResult result = RunViewerOn(fs, c.Arguments);
    ASSERT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(fs.Files.size(), 4u);
    const DecodedPng png = DecodeViewPng(fs.Files.at(c.Output));
    EXPECT_EQ(png.Width, 16 * c.Scale);
    EXPECT_EQ(png.Height, 3 * c.Scale);
  }
}

TEST(ViewCommandLine, TheCompanionsAndTheOutputTakeTheInputsStem) {
  MemoryFileSystem fs;
  StoreDisplayFiles(fs, MixedFiles(2, 3), "dir.v/pic");
  fs.Files["dir.v/pic.MIC"] = fs.Files.at("dir.v/pic.mic");
  ASSERT_EQ(RunViewerOn(fs, {"dir.v/pic.MIC", "-h"}).ExitStatus, 0);
  EXPECT_TRUE(fs.IsExistingFile("dir.v/pic.MIC.png"));
}

TEST(ViewCommandLine, AMissingPaletteFileIsNamed) {
  MemoryFileSystem fs;
  StoreDisplayFiles(fs, MixedFiles(2, 3));
  const RunResult result = RunViewerOn(fs, {"pic.mic", "-p", "none.pal"});
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, "File 'none.pal' not found.\n");
  EXPECT_FALSE(fs.IsExistingFile("pic.mic.png"));
}

TEST(ViewCommandLine, RefusesAnOutputThatIsAFileTheRunReads) {
  for (const std::string output : {"pic.mic", "pic.col", "pic.inv", "t.pal"}) {
    SCOPED_TRACE(output);
    MemoryFileSystem fs;
    StoreDisplayFiles(fs, MixedFiles(2, 3));
    fs.Files["t.pal"] = Bytes(768, 7);
    const Bytes before = fs.Files.at(output);
    const RunResult result = RunViewerOn(fs, {"pic.mic", "-p", "t.pal", output});
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Err, ViewReport(FailureKind::InOutError, "The output file \"" + output +
                                                      "\" is a file that this run reads; it would be overwritten"));
    EXPECT_EQ(fs.Files.at(output), before);
  }
}

}  // namespace
}  // namespace vexlume::test
