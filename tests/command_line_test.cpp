#include "vexlume/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "io/file_names.h"
#include "io/failure.h"
#include "support/memory_files.h"
#include "support/run_harness.h"
#include "app/failure_report.h"

namespace vexlume {
namespace {

using test::RunVexlumeOn;

const std::string kUsage =
    "CELLTINT v1.8\r\n"
    "Convert indexed BMP,PNG (8 bits per Pixel) to MIC.\r\n"
    "Usage: vexlume input_file [-p palette][-c color_map] [-r] [-h] [output_file]\r\n";

std::vector<uint8_t> Bytes(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

// Reads a command line over a few files; returns the options, or the exit status of the stop.
struct Outcome {
  RunOptions options;
  vexlume::Palette palette{};
  std::optional<int> stop;
  std::string out;
};

Outcome Read(MemoryFileSystem& files, const std::vector<std::string>& arguments) {
  MemoryConsole console;
  Run run(files, console);
  Outcome outcome;
  try {
    ReadCommandLine(run, arguments);
  } catch (const OrderlyStop& stop) {
    outcome.stop = stop.exitStatus;
  }
  outcome.options = run.Options;
  outcome.palette = run.Target.TargetPalette;
  outcome.out = console.text;
  return outcome;
}

MemoryFileSystem SomeFiles() {
  MemoryFileSystem files;
  files.files["pic.bmp"] = Bytes(10, 0);
  files.files["other.bmp"] = Bytes(10, 0);
  files.files["map.png"] = Bytes(10, 0);
  files.files["second.png"] = Bytes(10, 0);
  files.files["a.pal"] = Bytes(768, 0x11);
  files.files["b.pal"] = Bytes(768, 0x22);
  files.files["-r"] = Bytes(768, 0x33);
  files.directories.insert("folder.bmp");
  return files;
}

// Standard output has the usage text alone; a command line that cannot be used also says why, in
// one line on standard error.
TEST(CommandLine, StopsWithTheUsageTextAndSaysWhy) {
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string reason;
  };
  const Case cases[] = {
      {{}, 0, ""},
      {{"pic.bmp", "out.mic", "third"}, 2,
       "a third file name \"third\" follows the input \"pic.bmp\" and the output \"out.mic\""},
      {{"missing.bmp"}, 2, "the input file \"missing.bmp\" is not an existing file"},
      {{"folder.bmp"}, 2, "the input file \"folder.bmp\" is not an existing file"},
      {{"-r", "-h"}, 2, "no input file is named"},
      // Stops at the third plain argument.
      {{"pic.bmp", "a", "b", "-p", "missing.pal"}, 2,
       "a third file name \"b\" follows the input \"pic.bmp\" and the output \"a\""},
      {{"pic.gif"}, 2, "the input file \"pic.gif\" has the extension \".gif\"; only .bmp and .png pictures are converted"},
      {{"pic"}, 2, "the input file \"pic\" has no extension; only .bmp and .png pictures are converted"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files = SomeFiles();
    files.files["pic.gif"] = files.files["pic.bmp"];
    files.files["pic"] = files.files["pic.bmp"];
    const auto result = RunVexlumeOn(files, c.arguments);
    EXPECT_EQ(result.out, kUsage) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.err, c.reason.empty() ? "" : "vexlume: " + c.reason + "\r\n");
  }
}

TEST(CommandLine, ReportsAMissingPaletteOrColourMapByTheNameAsTyped) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  const Case cases[] = {
      {{"pic.bmp", "-p"}, "File '' not found.\r\n"},
      {{"pic.bmp", "-C"}, "File '' not found.\r\n"},
      {{"pic.bmp", "-p", "Missing.Pal"}, "File 'Missing.Pal' not found.\r\n"},
      {{"-c", "nomap.png", "pic.bmp"}, "File 'nomap.png' not found.\r\n"},
      {{"-c", "folder.bmp", "pic.bmp"}, "File 'folder.bmp' not found.\r\n"},
      {{"-p", "none", "missing.bmp", "x", "y"}, "File 'none' not found.\r\n"},  // nothing after it is read
  };
  for (const Case& c : cases) {
    MemoryFileSystem files = SomeFiles();
    const auto result = RunVexlumeOn(files, c.arguments);
    EXPECT_EQ(result.out, c.line);
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST(CommandLine, AcceptsOptionsInAnyOrderAndCase) {
  const std::vector<std::vector<std::string>> lines = {
      {"pic.bmp", "out.mic", "-r", "-h", "-c", "map.png", "-p", "a.pal"},
      {"-R", "-P", "a.pal", "pic.bmp", "-C", "map.png", "out.mic", "-H"},
      {"-h", "-r", "-r", "pic.bmp", "-c", "map.png", "-p", "a.pal", "out.mic"},
  };
  for (const auto& line : lines) {
    MemoryFileSystem files = SomeFiles();
    const Outcome outcome = Read(files, line);
    EXPECT_FALSE(outcome.stop);
    EXPECT_TRUE(outcome.options.HalveWidth);
    EXPECT_TRUE(outcome.options.OneBitMode);
    EXPECT_TRUE(outcome.options.ColorMapMode);
    EXPECT_EQ(outcome.options.InputFile, "pic.bmp");
    EXPECT_EQ(outcome.options.OutputFile, "out.mic");
    EXPECT_EQ(outcome.options.PaletteFile, "a.pal");
    EXPECT_EQ(outcome.options.ColorMapFile, "map.png");
    EXPECT_EQ(outcome.palette[0], 0x111111u);
  }
}

TEST(CommandLine, TakesTheArgumentAfterAnOptionAsAFileName) {
  MemoryFileSystem files = SomeFiles();
  // "-p -r" reads a palette named -r; -x and /p are plain arguments.
  Outcome outcome = Read(files, {"-p", "-r", "pic.bmp"});
  EXPECT_FALSE(outcome.options.HalveWidth);
  EXPECT_EQ(outcome.palette[255], 0x333333u);

  files.files["-x"] = Bytes(1, 0);
  outcome = Read(files, {"-x", "/p"});
  EXPECT_EQ(outcome.options.InputFile, "-x");
  EXPECT_EQ(outcome.options.OutputFile, "/p");

  // "-rr" merely begins like an option.
  files.files["-rr"] = Bytes(1, 0);
  outcome = Read(files, {"-rr"});
  EXPECT_EQ(outcome.options.InputFile, "-rr");
  EXPECT_FALSE(outcome.options.HalveWidth);
}

TEST(CommandLine, TheLastPaletteAndColourMapWin) {
  MemoryFileSystem files = SomeFiles();
  const Outcome outcome = Read(files, {"pic.bmp", "-p", "a.pal", "-c", "map.png", "-p", "b.pal", "-c", "second.png"});
  EXPECT_EQ(outcome.palette[0], 0x222222u);
  EXPECT_EQ(outcome.palette[255], 0x222222u);
  EXPECT_EQ(outcome.options.ColorMapFile, "second.png");
}

TEST(CommandLine, ReadsAPaletteBeforeTheInputIsFoundMissing) {
  MemoryFileSystem files = SomeFiles();
  files.files["short.pal"] = Bytes(767, 0);
  const auto result = RunVexlumeOn(files, {"-p", "short.pal", "missing.bmp"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, FailureReport("EInOutError", "vexlume",
                                      "Read beyond end of file: \"short.pal\" (768 bytes needed, 767 read)"));
}

TEST(CommandLine, DerivesTheOutputNameFromTheInput) {
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"pic.bmp", "pic.mic"},           {"pic", "pic.mic"},
      {"PIC.Bmp", "PIC.mic"},           {"work.old/pic", "work.old/pic.mic"},
      {"work.old\\pic", "work.old\\pic.mic"}, {"c:pic", "c:pic.mic"},
      {"a.b.c.png", "a.b.c.mic"},       {"dir/.png", "dir/.mic"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.files[c.input] = Bytes(1, 0);
    EXPECT_EQ(Read(files, {c.input}).options.OutputFile, c.output) << c.input;
  }
}

TEST(FileNames, FindTheExtensionAfterTheLastSeparator) {
  struct Case {
    std::string name;
    std::string extension;
    std::string withCol;
  };
  const Case cases[] = {
      {"pic.mic", ".mic", "pic.col"},
      {"pic", "", "pic.col"},
      {"pic.x.mic", ".mic", "pic.x.col"},
      {"work.old/pic", "", "work.old/pic.col"},
      {"work.old\\pic", "", "work.old\\pic.col"},
      {"d.x:pic", "", "d.x:pic.col"},
      {"pic.", ".", "pic.col"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtensionOf(c.name), c.extension) << c.name;
    EXPECT_EQ(ChangeExtension(c.name, ".col"), c.withCol) << c.name;
  }
  EXPECT_EQ(UpperExtensionOf("x.Png"), ".PNG");
}

}  // namespace
}  // namespace vexlume
