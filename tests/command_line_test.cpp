/*
 * Checks how a command line becomes run options, over files that exist in memory alone. Read calls
 * ReadCommandLine directly and hands back the options, the loaded palette and the status of a
 * stop, which suits cases about what was understood. RunVexlumeOn takes the arguments through the
 * whole program, for cases about exit status and the text on the two outputs. SomeFiles supplies
 * the names that count as existing, so most results depend on the arguments and that set. The last
 * test calls the file name functions with no files.
 */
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

// Compared as a whole with standard output, so its spacing and its CR LF line ends are part of
// what is checked.
const std::string kUsage =
    "CELLTINT v1.8\r\n"
    "Convert indexed BMP,PNG (8 bits per Pixel) to MIC.\r\n"
    "Usage: vexlume input_file [-p palette][-c color_map] [-r] [-h] [output_file]\r\n";

std::vector<uint8_t> Bytes(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

// Reads a command line over a few files; returns the options, or the exit status of the stop.
struct Outcome {
  RunOptions Options;
  // The type is qualified because the member bears the same name, which would otherwise change
  // meaning inside the struct.
  vexlume::Palette Palette{};
  std::optional<int> Stop;
  std::string Out;
};

// Turns an OrderlyStop into a value the test can look at; an exception of another type passes
// through and fails the test. The files come by reference, so a test can add names between two
// calls.
Outcome Read(MemoryFileSystem& files, const std::vector<std::string>& arguments) {
  MemoryConsole console;
  Run run(files, console);
  Outcome outcome;
  try {
    ReadCommandLine(run, arguments);
  } catch (const OrderlyStop& stop) {
    outcome.Stop = stop.ExitStatus;
  }
  // Copied after the catch, so a line that stops early still shows what had been read up to then.
  outcome.Options = run.Options;
  outcome.Palette = run.Target.TargetPalette;
  outcome.Out = console.Text;
  return outcome;
}

// A palette file is 768 bytes, three for each of 256 entries. Each one here repeats a single byte,
// so its colour tells which file was loaded: a.pal gives 0x111111 in every entry, whatever the
// channel order. One palette is named like an option, and folder.bmp is a directory, to be told
// apart from a file.
MemoryFileSystem SomeFiles() {
  MemoryFileSystem files;
  files.Files["pic.bmp"] = Bytes(10, 0);
  files.Files["other.bmp"] = Bytes(10, 0);
  files.Files["map.png"] = Bytes(10, 0);
  files.Files["second.png"] = Bytes(10, 0);
  files.Files["a.pal"] = Bytes(768, 0x11);
  files.Files["b.pal"] = Bytes(768, 0x22);
  files.Files["-r"] = Bytes(768, 0x33);
  files.Directories.insert("folder.bmp");
  return files;
}

// Standard output has the usage text alone; a command line that cannot be used also says why, in
// one line on standard error.
TEST(CommandLine, StopsWithTheUsageTextAndSaysWhy) {
  struct Case {
    std::vector<std::string> Arguments;
    int ExitStatus;
    std::string Reason;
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
    // These two must exist, or the reason given would be the absent file and not the extension.
    files.Files["pic.gif"] = files.Files["pic.bmp"];
    files.Files["pic"] = files.Files["pic.bmp"];
    const auto result = RunVexlumeOn(files, c.Arguments);
    EXPECT_EQ(result.Out, kUsage) << ::testing::PrintToString(c.Arguments);
    EXPECT_EQ(result.ExitStatus, c.ExitStatus) << ::testing::PrintToString(c.Arguments);
    // A bare command line is a request for the usage text: status 0 and nothing on standard error.
    // The other cases exit with 2.
    EXPECT_EQ(result.Err, c.Reason.empty() ? "" : "vexlume: " + c.Reason + "\r\n");
  }
}

TEST(CommandLine, ReportsAMissingPaletteOrColourMapByTheNameAsTyped) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Line;
  };
  // A missing palette or map ends with status 1 and one line on standard output, without the usage
  // text. An option at the very end of the line is treated the same way. A directory does not
  // satisfy -c, and the name is repeated in the case it was typed in.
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
    const auto result = RunVexlumeOn(files, c.Arguments);
    EXPECT_EQ(result.Out, c.Line);
    EXPECT_EQ(result.ExitStatus, 1);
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
    EXPECT_FALSE(outcome.Stop);
    EXPECT_TRUE(outcome.Options.HalveWidth);
    EXPECT_TRUE(outcome.Options.OneBitMode);
    EXPECT_TRUE(outcome.Options.ColorMapMode);
    EXPECT_EQ(outcome.Options.InputFile, "pic.bmp");
    EXPECT_EQ(outcome.Options.OutputFile, "out.mic");
    EXPECT_EQ(outcome.Options.PaletteFile, "a.pal");
    EXPECT_EQ(outcome.Options.ColorMapFile, "map.png");
    // 0x11 in all three channels shows that a.pal was loaded, not merely named.
    EXPECT_EQ(outcome.Palette[0], 0x111111u);
  }
}

TEST(CommandLine, TakesTheArgumentAfterAnOptionAsAFileName) {
  MemoryFileSystem files = SomeFiles();
  // "-p -r" reads a palette named -r; -x and /p are plain arguments.
  Outcome outcome = Read(files, {"-p", "-r", "pic.bmp"});
  // The -r was used up as the file name, so it no longer acts as an option.
  EXPECT_FALSE(outcome.Options.HalveWidth);
  EXPECT_EQ(outcome.Palette[255], 0x333333u);

  // An input has to exist, so -x is added; the output name /p needs no file.
  files.Files["-x"] = Bytes(1, 0);
  outcome = Read(files, {"-x", "/p"});
  EXPECT_EQ(outcome.Options.InputFile, "-x");
  EXPECT_EQ(outcome.Options.OutputFile, "/p");

  // "-rr" merely begins like an option.
  files.Files["-rr"] = Bytes(1, 0);
  // An option must match the whole argument.
  outcome = Read(files, {"-rr"});
  EXPECT_EQ(outcome.Options.InputFile, "-rr");
  EXPECT_FALSE(outcome.Options.HalveWidth);
}

TEST(CommandLine, TheLastPaletteAndColourMapWin) {
  MemoryFileSystem files = SomeFiles();
  // Both palettes are valid, so a.pal would show as 0x111111 if it had not been replaced.
  const Outcome outcome = Read(files, {"pic.bmp", "-p", "a.pal", "-c", "map.png", "-p", "b.pal", "-c", "second.png"});
  EXPECT_EQ(outcome.Palette[0], 0x222222u);
  EXPECT_EQ(outcome.Palette[255], 0x222222u);
  EXPECT_EQ(outcome.Options.ColorMapFile, "second.png");
}

TEST(CommandLine, ReadsAPaletteBeforeTheInputIsFoundMissing) {
  MemoryFileSystem files = SomeFiles();
  // One byte short of a full palette. The file exists, so the failure comes from reading it, and
  // status 1 in place of the usage text's 2 shows that this happens before the input is looked
  // for.
  files.Files["short.pal"] = Bytes(767, 0);
  const auto result = RunVexlumeOn(files, {"-p", "short.pal", "missing.bmp"});
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, FailureReport("EInOutError", "vexlume",
                                      "Read beyond end of file: \"short.pal\" (768 bytes needed, 767 read)"));
}

TEST(CommandLine, DerivesTheOutputNameFromTheInput) {
  struct Case {
    std::string Input;
    std::string Output;
  };
  // What follows the last dot of the last path part is replaced, or .mic is added when that part
  // has no dot. So a.b.c.png gives a.b.c.mic, and the dot in work.old is passed over with either
  // slash. In dir/.png the whole name counts as extension.
  const Case cases[] = {
      {"pic.bmp", "pic.mic"},           {"pic", "pic.mic"},
      {"PIC.Bmp", "PIC.mic"},           {"work.old/pic", "work.old/pic.mic"},
      {"work.old\\pic", "work.old\\pic.mic"}, {"c:pic", "c:pic.mic"},
      {"a.b.c.png", "a.b.c.mic"},       {"dir/.png", "dir/.mic"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.Files[c.Input] = Bytes(1, 0);
    EXPECT_EQ(Read(files, {c.Input}).Options.OutputFile, c.Output) << c.Input;
  }
}

TEST(FileNames, FindTheExtensionAfterTheLastSeparator) {
  struct Case {
    std::string Name;
    std::string Extension;
    std::string WithCol;
  };
  // The colon separates too: the dot in d.x:pic belongs to the part before it. A final dot is an
  // extension of its own, distinct from none, and is replaced along with the rest, so "pic." gives
  // pic.col with one dot.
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
    EXPECT_EQ(ExtensionOf(c.Name), c.Extension) << c.Name;
    EXPECT_EQ(ChangeExtension(c.Name, ".col"), c.WithCol) << c.Name;
  }
  EXPECT_EQ(UpperExtensionOf("x.Png"), ".PNG");
}

}  // namespace
}  // namespace vexlume
