// What the three programs' command lines share and where they differ: --version, "--", a long
// option's value after "=", their line ends, and where a missing palette file is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_files.h"
#include "support/display_fixtures.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

struct Program {
  std::string name;
  RunResult (*run)(FileSystem& files, const std::vector<std::string>& arguments);
  std::string lineEnd;
  // An input that it converts, views or fits, and options that keep the run short.
  std::vector<std::string> input;
};

const Program kConverter{"vexlume", RunVexlumeOn, "\r\n", {"pic.bmp"}};
const Program kViewer{"vexlume-view", RunViewerOn, "\n", {"pic.mic"}};
const Program kFitter{"vexlume-fit", RunFitterOn, "\n", {"in.png", "--lines", "8"}};
const Program* const kPrograms[] = {&kConverter, &kViewer, &kFitter};

// The inputs of all three, and a palette file too short to read.
MemoryFileSystem Inputs() {
  MemoryFileSystem fs;
  fs.files["pic.bmp"] = PlainBmp(32, 4, 8, DistinctPalette(4));
  StoreDisplayFiles(fs, MixedFiles(2, 3));
  fs.files["in.png"] = BuildPng(PatternedPng(kPngRgb, 8, 24, 18));
  fs.files["short.pal"] = Bytes(700, 1);
  return fs;
}

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

TEST(ProgramConventions, VersionShowsTheNameAndTheVersionOfTheBuild) {
  for (const Program* program : kPrograms) {
    for (const auto& arguments : {std::vector<std::string>{"--version"}, Joined(program->input, {"--VERSION", "x"})}) {
      SCOPED_TRACE(program->name + " " + ::testing::PrintToString(arguments));
      MemoryFileSystem fs = Inputs();
      const size_t before = fs.files.size();
      const RunResult result = program->run(fs, arguments);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.out, program->name + " " + VEXLUME_BUILD_VERSION + program->lineEnd);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(fs.files.size(), before);
    }
  }
  // And so do the built programs.
  const std::string version = VEXLUME_BUILD_VERSION;
  EXPECT_EQ(RunBinary("--version").out, "vexlume " + version + "\r\n");
  EXPECT_EQ(RunViewBinary("--version").out, "vexlume-view " + version + "\n");
  EXPECT_EQ(RunFitBinary("--version").out, "vexlume-fit " + version + "\n");
}

// After "--", an argument that looks like an option is the output's name.
TEST(ProgramConventions, EveryArgumentAfterTwoDashesIsAFileName) {
  struct Case {
    const test::Program* program;
    std::string option;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {&kConverter, "-h", {"-h", "-h.col", "-h.inv"}},
      {&kViewer, "-s", {"-s"}},
      {&kFitter, "--crop", {"--crop", "--crop.col", "--crop.inv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->name);
    MemoryFileSystem fs = Inputs();
    const size_t before = fs.files.size();
    const RunResult result = c.program->run(fs, Joined(c.program->input, {"--", c.option}));
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    for (const std::string& name : c.written) EXPECT_TRUE(fs.IsExistingFile(name)) << name;
    EXPECT_EQ(fs.files.size(), before + c.written.size());
  }
  // What follows "--" is never an option, "--" itself included.
  MemoryFileSystem fs = Inputs();
  fs.files["-r.bmp"] = fs.files.at("pic.bmp");
  const RunResult result = RunVexlumeOn(fs, {"--", "-r.bmp", "--"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(fs.IsExistingFile("--"));
}

TEST(ProgramConventions, TheFitterTakesALongOptionsValueAfterAnEqualsSign) {
  const std::vector<std::vector<std::string>> pairs[] = {
      {{"--lines=8"}, {"--lines", "8"}},
      {{"--LINES=8", "--width=128", "--dither=ordered", "--registers=4"},
       {"--lines", "8", "--width", "128", "--dither", "ordered", "--registers", "4"}},
      {{"--lines=8", "--effort=2", "--seed=9", "--threads=2", "--preview=v.png", "--map=m.png"},
       {"--lines", "8", "--effort", "2", "--seed", "9", "--threads", "2", "--preview", "v.png", "--map", "m.png"}},
      {{"--lines=8", "--picture==p.png"}, {"--lines", "8", "--picture", "=p.png"}},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(::testing::PrintToString(pair[0]));
    MemoryFileSystem withEquals = Inputs();
    MemoryFileSystem apart = Inputs();
    const RunResult first = RunFitterOn(withEquals, Joined({"in.png"}, pair[0]));
    const RunResult second = RunFitterOn(apart, Joined({"in.png"}, pair[1]));
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(withEquals.files, apart.files);
  }
  // A value given after "=" is checked as one given after the option.
  MemoryFileSystem fs = Inputs();
  const RunResult refused = RunFitterOn(fs, {"in.png", "--lines="});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.err, "vexlume-fit: the option --lines takes a whole number from 1 to 256, not \"\"\n");
}

TEST(ProgramConventions, AValueAfterAnOptionThatTakesNoneIsRefused) {
  struct Case {
    const test::Program* program;
    std::vector<std::string> arguments;
    std::string reason;
  };
  const Case cases[] = {
      {&kFitter, {"in.png", "--crop=yes"}, "the option --crop takes no value"},
      {&kFitter, {"in.png", "--One-Bit=1"}, "the option --One-Bit takes no value"},
      {&kFitter, {"--help=x"}, "the option --help takes no value"},
      {&kViewer, {"pic.mic", "--version=2"}, "the option --version takes no value"},
      {&kViewer, {"pic.mic", "-h=1"}, "unknown option \"-h=1\""},
      // vexlume takes such an argument as a file name.
      {&kConverter, {"--version=2"}, "the input file \"--version=2\" is not an existing file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->name + " " + ::testing::PrintToString(c.arguments));
    MemoryFileSystem fs = Inputs();
    const size_t before = fs.files.size();
    const RunResult result = c.program->run(fs, c.arguments);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.out.find("Usage: " + c.program->name), std::string::npos) << result.out;
    EXPECT_EQ(result.err, c.program->name + ": " + c.reason + c.program->lineEnd);
    EXPECT_EQ(fs.files.size(), before);
  }
}

// vexlume ends every line with CR LF as it always has; the newer programs write no CR at all, on
// every way a run can end.
TEST(ProgramConventions, LineEndsAreCrLfForTheConverterAndLfForTheNewerPrograms) {
  struct End {
    std::vector<std::string> options;
    int exitStatus;
  };
  const End ends[] = {
      {{}, 0},                              // converts, views, fits
      {{"-p", "none.pal"}, 1},              // not found
      {{"-p", "short.pal"}, 1},             // the failure report
      {{"out", "third", "fourth"}, 2},      // the usage and why
      {{"--version"}, 0},
  };
  for (const Program* program : kPrograms) {
    for (const End& end : ends) {
      SCOPED_TRACE(program->name + " " + ::testing::PrintToString(end.options));
      MemoryFileSystem fs = Inputs();
      const RunResult result = program->run(fs, Joined(program->input, end.options));
      EXPECT_EQ(result.exitStatus, end.exitStatus) << result.err;
      const std::string both = result.out + result.err;
      ASSERT_FALSE(both.empty());
      EXPECT_TRUE(both.ends_with('\n'));
      size_t lines = 0;
      for (size_t at = both.find('\n'); at != std::string::npos; at = both.find('\n', at + 1)) ++lines;
      size_t crs = 0;
      for (size_t at = both.find('\r'); at != std::string::npos; at = both.find('\r', at + 1)) ++crs;
      if (program->lineEnd == "\r\n") {
        size_t crLfs = 0;
        for (size_t at = both.find("\r\n"); at != std::string::npos; at = both.find("\r\n", at + 2)) ++crLfs;
        EXPECT_EQ(crLfs, lines) << both;
        EXPECT_EQ(crs, lines) << both;
      } else {
        EXPECT_EQ(crs, 0u) << both;
      }
    }
  }
  // No arguments: the usage alone.
  for (const Program* program : kPrograms) {
    MemoryFileSystem fs = Inputs();
    const RunResult result = program->run(fs, {});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find(program->lineEnd), std::string::npos);
    if (program->lineEnd == "\n") {
      EXPECT_EQ(result.out.find('\r'), std::string::npos) << program->name;
    }
  }
}

TEST(ProgramConventions, AMissingPaletteFileIsReportedOnStandardErrorByTheNewerPrograms) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    MemoryFileSystem fs = Inputs();
    const size_t before = fs.files.size();
    const RunResult result = program->run(fs, Joined(program->input, {"-p", "None.pal"}));
    const std::string line = "File 'None.pal' not found." + program->lineEnd;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, program == &kConverter ? line : "");
    EXPECT_EQ(result.err, program == &kConverter ? "" : line);
    EXPECT_EQ(fs.files.size(), before);
  }
}

}  // namespace
}  // namespace vexlume::test
