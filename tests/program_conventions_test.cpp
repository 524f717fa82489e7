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

// Runs the converter, the viewer and the fitter through one table, so that a rule they share is
// checked by the same code for each. A test takes a Program, joins its Input with the arguments
// under test, and calls Run on a fresh file system from Inputs. It then compares the exit status,
// the two output streams and often the number of files, which shows whether the run wrote
// anything. LineEnd holds the one difference that nearly every expected text depends on. Only the
// version test also starts the built programs.
struct Program {
  std::string Name;
  RunResult (*Run)(FileSystem& files, const std::vector<std::string>& arguments);
  std::string LineEnd;
  // An input that it converts, views or fits, and options that keep the run short.
  std::vector<std::string> Input;
};

const Program kConverter{"vexlume", RunVexlumeOn, "\r\n", {"pic.bmp"}};
const Program kViewer{"vexlume-view", RunViewerOn, "\n", {"pic.mic"}};
const Program kFitter{"vexlume-fit", RunFitterOn, "\n", {"in.png", "--lines", "8"}};
// Holds pointers to the constants, not copies, so that a test can pick out the converter by
// comparing with &kConverter.
const Program* const kPrograms[] = {&kConverter, &kViewer, &kFitter};

// The inputs of all three, and a palette file too short to read.
MemoryFileSystem Inputs() {
  // Each call makes a new file system, so files written by one run cannot change the file count or
  // the input of the next. It holds the inputs of all three programs at once, which lets every
  // test use it whichever program it runs.
  MemoryFileSystem fs;
  fs.Files["pic.bmp"] = PlainBmp(32, 4, 8, DistinctPalette(4));
  StoreDisplayFiles(fs, MixedFiles(2, 3));
  fs.Files["in.png"] = BuildPng(PatternedPng(kPngRgb, 8, 24, 18));
  fs.Files["short.pal"] = Bytes(700, 1);
  return fs;
}

// The first list is taken by value, so extending it leaves the Program's own Input as it was.
std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

TEST(ProgramConventions, VersionShowsTheNameAndTheVersionOfTheBuild) {
  for (const Program* program : kPrograms) {
    // The option is tried alone, then in capitals after a complete input and with another argument
    // behind it. In the second form the program has enough to start work, yet it may only show its
    // version.
    for (const auto& arguments : {std::vector<std::string>{"--version"}, Joined(program->Input, {"--VERSION", "x"})}) {
      SCOPED_TRACE(program->Name + " " + ::testing::PrintToString(arguments));
      MemoryFileSystem fs = Inputs();
      const size_t before = fs.Files.size();
      const RunResult result = program->Run(fs, arguments);
      EXPECT_EQ(result.ExitStatus, 0);
      EXPECT_EQ(result.Out, program->Name + " " + VEXLUME_BUILD_VERSION + program->LineEnd);
      EXPECT_EQ(result.Err, "");
      // The same number of files as before means that the input named in front of the option was
      // not converted, viewed or fitted into a new file.
      EXPECT_EQ(fs.Files.size(), before);
    }
  }
  // And so do the built programs.
  const std::string version = VEXLUME_BUILD_VERSION;
  EXPECT_EQ(RunBinary("--version").Out, "vexlume " + version + "\r\n");
  EXPECT_EQ(RunViewBinary("--version").Out, "vexlume-view " + version + "\n");
  EXPECT_EQ(RunFitBinary("--version").Out, "vexlume-fit " + version + "\n");
}

// After "--", an argument that looks like an option is the output's name.
TEST(ProgramConventions, EveryArgumentAfterTwoDashesIsAFileName) {
  struct Case {
    // The type is written test::Program because the member has the same name. Inside the struct,
    // plain Program would mean the type first and the member afterwards, which C++ does not allow.
    const test::Program* Program;
    std::string Option;
    std::vector<std::string> Written;
  };
  // Written lists every file the run has to add. The converter and the fitter put .col and .inv
  // after the name as it stands, so "-h" also gives "-h.col" and "-h.inv"; the viewer writes one
  // file.
  const Case cases[] = {
      {&kConverter, "-h", {"-h", "-h.col", "-h.inv"}},
      {&kViewer, "-s", {"-s"}},
      {&kFitter, "--crop", {"--crop", "--crop.col", "--crop.inv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Program->Name);
    MemoryFileSystem fs = Inputs();
    const size_t before = fs.Files.size();
    const RunResult result = c.Program->Run(fs, Joined(c.Program->Input, {"--", c.Option}));
    ASSERT_EQ(result.ExitStatus, 0) << result.Out << result.Err;
    for (const std::string& name : c.Written) EXPECT_TRUE(fs.IsExistingFile(name)) << name;
    // The exact count rules out further files, such as output under a name made from the input's.
    EXPECT_EQ(fs.Files.size(), before + c.Written.size());
  }
  // What follows "--" is never an option, "--" itself included.
  MemoryFileSystem fs = Inputs();
  fs.Files["-r.bmp"] = fs.Files.at("pic.bmp");
  // The first "--" ends the options, "-r.bmp" is then the input, and the second "--" is the
  // output's name.
  const RunResult result = RunVexlumeOn(fs, {"--", "-r.bmp", "--"});
  EXPECT_EQ(result.ExitStatus, 0) << result.Err;
  EXPECT_TRUE(fs.IsExistingFile("--"));
}

TEST(ProgramConventions, TheFitterTakesALongOptionsValueAfterAnEqualsSign) {
  // Each pair gives the same options in two ways, joined by "=" and as separate arguments. The
  // last pair shows that the split is at the first "=": "--picture==p.png" has the value "=p.png".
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
    ASSERT_EQ(first.ExitStatus, 0) << first.Err;
    EXPECT_EQ(first.Out, second.Out);
    // Compares names and contents of all files, so a preview or map written under another name
    // counts as a difference too. This needs a fit that gives the same bytes each time for the
    // same options, also with two threads.
    EXPECT_EQ(withEquals.Files, apart.Files);
  }
  // A value given after "=" is checked as one given after the option.
  MemoryFileSystem fs = Inputs();
  // An empty value counts as given: it reaches the number check and is quoted as "" in the
  // message.
  const RunResult refused = RunFitterOn(fs, {"in.png", "--lines="});
  EXPECT_EQ(refused.ExitStatus, 2);
  EXPECT_EQ(refused.Err, "vexlume-fit: the option --lines takes a whole number from 1 to 256, not \"\"\n");
}

TEST(ProgramConventions, AValueAfterAnOptionThatTakesNoneIsRefused) {
  struct Case {
    const test::Program* Program;
    std::vector<std::string> Arguments;
    std::string Reason;
  };
  // A long option is split at "=" before it is looked up, and the message repeats its name as
  // typed, as in "--One-Bit". A short one is not split, so "-h=1" is unknown as a whole.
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
    SCOPED_TRACE(c.Program->Name + " " + ::testing::PrintToString(c.Arguments));
    MemoryFileSystem fs = Inputs();
    const size_t before = fs.Files.size();
    const RunResult result = c.Program->Run(fs, c.Arguments);
    EXPECT_EQ(result.ExitStatus, 2);
    // The usage goes to standard output and the reason to standard error. The reason is compared
    // whole, so nothing else may appear there.
    EXPECT_NE(result.Out.find("Usage: " + c.Program->Name), std::string::npos) << result.Out;
    EXPECT_EQ(result.Err, c.Program->Name + ": " + c.Reason + c.Program->LineEnd);
    EXPECT_EQ(fs.Files.size(), before);
  }
}

// vexlume ends every line with CR LF as it always has; the newer programs write no CR at all, on
// every way a run can end.
TEST(ProgramConventions, LineEndsAreCrLfForTheConverterAndLfForTheNewerPrograms) {
  struct End {
    std::vector<std::string> Options;
    int ExitStatus;
  };
  // The options follow each program's own Input. "out", "third" and "fourth" are therefore more
  // file names than any of the three accepts.
  const End ends[] = {
      {{}, 0},                              // converts, views, fits
      {{"-p", "none.pal"}, 1},              // not found
      {{"-p", "short.pal"}, 1},             // the failure report
      {{"out", "third", "fourth"}, 2},      // the usage and why
      {{"--version"}, 0},
  };
  for (const Program* program : kPrograms) {
    for (const End& end : ends) {
      SCOPED_TRACE(program->Name + " " + ::testing::PrintToString(end.Options));
      MemoryFileSystem fs = Inputs();
      const RunResult result = program->Run(fs, Joined(program->Input, end.Options));
      EXPECT_EQ(result.ExitStatus, end.ExitStatus) << result.Err;
      // The streams are joined because the programs differ in which one they use for a message;
      // the line ends have to be right on both.
      const std::string both = result.Out + result.Err;
      ASSERT_FALSE(both.empty());
      // The counts below only see lines that are ended, so text left without a line end has to be
      // caught here.
      EXPECT_TRUE(both.ends_with('\n'));
      size_t lines = 0;
      for (size_t at = both.find('\n'); at != std::string::npos; at = both.find('\n', at + 1)) ++lines;
      size_t crs = 0;
      for (size_t at = both.find('\r'); at != std::string::npos; at = both.find('\r', at + 1)) ++crs;
      if (program->LineEnd == "\r\n") {
        size_t crLfs = 0;
        for (size_t at = both.find("\r\n"); at != std::string::npos; at = both.find("\r\n", at + 2)) ++crLfs;
        // Both counts are needed. "a\r\n\n" has 2 line ends but 1 CR LF, which this check catches.
        // "a\r\r\n" has 1 of each but 2 CRs, which only the next check catches.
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
    const RunResult result = program->Run(fs, {});
    // Running without arguments is not an error: the status is 0, while the usage shown for wrong
    // arguments comes with status 2.
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_NE(result.Out.find(program->LineEnd), std::string::npos);
    if (program->LineEnd == "\n") {
      EXPECT_EQ(result.Out.find('\r'), std::string::npos) << program->Name;
    }
  }
}

TEST(ProgramConventions, AMissingPaletteFileIsReportedOnStandardErrorByTheNewerPrograms) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->Name);
    MemoryFileSystem fs = Inputs();
    const size_t before = fs.Files.size();
    const RunResult result = program->Run(fs, Joined(program->Input, {"-p", "None.pal"}));
    const std::string line = "File 'None.pal' not found." + program->LineEnd;
    EXPECT_EQ(result.ExitStatus, 1);
    // The converter reports the missing palette on standard output and leaves standard error
    // empty; the other two do the reverse. Both streams are compared, so a message sent to both
    // would fail.
    EXPECT_EQ(result.Out, program == &kConverter ? line : "");
    EXPECT_EQ(result.Err, program == &kConverter ? "" : line);
    // A run that stops for a missing palette leaves no output file behind.
    EXPECT_EQ(fs.Files.size(), before);
  }
}

}  // namespace
}  // namespace vexlume::test
