// The built program against the real file system: failures that only the system can produce.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/image_fixtures.h"
#include "support/run_harness.h"
#include "app/failure_report.h"

namespace vexlume {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::RunBinary;
using test::RunViewBinary;

class SystemRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir_ = test::NewTestFolder("vexlume-test");
    ASSERT_FALSE(Dir_.empty());
    const auto bytes = test::PlainBmp(128, 4, 8, test::DistinctPalette(4), {});
    std::ofstream(Dir_ / "pic.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override {
    fs::permissions(Dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(Dir_);
  }
  // The path of `name` in the folder, as one word of the shell's line.
  std::string In(const std::string& name) const {
    const std::string path = (Dir_ / name).string();
    return "'" + path + "'";
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(Dir_ / name, std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& name) const { return ReadWholeFile((Dir_ / name).string()); }

  fs::path Dir_;
};

std::string Report(const std::string& kind, const std::string& message) {
  return FailureReport(kind, "vexlume", message);
}

TEST_F(SystemRun, ConvertsAndReplacesExistingFiles) {
  std::ofstream(Dir_ / "pic.mic") << std::string(10000, 'x');
  const auto result = RunBinary(In("pic.bmp"));
  EXPECT_EQ(result.ExitStatus, 0) << result.Err;
  EXPECT_EQ(result.Out, "Width: 32 bytes\r\nHeight: 4 lines\r\n");
  EXPECT_EQ(fs::file_size(Dir_ / "pic.mic"), 32u * 4 + 4);
  EXPECT_EQ(Files(), (std::vector<std::string>{"pic.bmp", "pic.col", "pic.inv", "pic.mic"}));
}

TEST_F(SystemRun, AMissingOutputDirectoryIsAnInvalidFilename) {
  const auto result = RunBinary(In("pic.bmp") + " " + In("none/out.mic"));
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Out, "");  // refused before the picture is read
  EXPECT_EQ(result.Err, Report("EInOutError", "Invalid filename: \"" + (Dir_ / "none/out.mic").string() +
                                                  "\" (the folder of the bitmap file, \"" + (Dir_ / "none").string() +
                                                  "\", does not exist)"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"pic.bmp"}));
}

TEST_F(SystemRun, AReadOnlyDirectoryDeniesAccess) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only flag does not keep files out of it on Windows";
#else
  if (geteuid() == 0) GTEST_SKIP() << "root may write into a read-only directory";
  fs::create_directory(Dir_ / "ro");
  fs::permissions(Dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  const auto result = RunBinary(In("pic.bmp") + " " + In("ro/out.mic"));
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Err, Report("EInOutError", "File access denied: \"" + (Dir_ / "ro/out.mic").string() +
                                                  "\" (the folder of the bitmap file, \"" + (Dir_ / "ro").string() +
                                                  "\", is not writable)"));
#endif
}

TEST_F(SystemRun, AFullDiskIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/full, a device that is always full";
#else
  // As the output file, /dev/full takes the bitmap file; the companions would be /dev/full.col.
  const auto result = RunBinary(In("pic.bmp") + " /dev/full");
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Err, Report("EInOutError", "Disk full: \"/dev/full\""));
  EXPECT_FALSE(fs::exists("/dev/full.col"));
#endif
}

TEST_F(SystemRun, AFailingStandardOutputIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/full to give standard output";
#else
  const std::string err = (Dir_ / "err.txt").string();
  const std::string line = std::string("'") + VEXLUME_BINARY + "' " + In("pic.bmp") + " >/dev/full 2>'" + err + "'";
  const int status = std::system(line.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadWholeFile(err), Report("EInOutError", "Disk full"));
  EXPECT_FALSE(fs::exists(Dir_ / "pic.mic"));
#endif
}

TEST_F(SystemRun, APictureThatCannotBeOpenedNamesItsFullPath) {
#ifdef _WIN32
  GTEST_SKIP() << "a file cannot be made unreadable through its permission bits on Windows";
#else
  if (geteuid() == 0) GTEST_SKIP() << "root may read a file without read permission";
  fs::permissions(Dir_ / "pic.bmp", fs::perms::owner_write);
  const auto result = RunBinary(In("pic.bmp"));
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Err, Report("EFOpenError", "Cannot open file \"" + (Dir_ / "pic.bmp").string() +
                                                  "\". Permission denied"));
#endif
}

TEST_F(SystemRun, TheOutputMayNotBeTheInputThroughAnotherName) {
  // A companion: a bitmap name that holds a picture is refused as a picture already.
  fs::create_hard_link(Dir_ / "pic.bmp", Dir_ / "same.col");
  const auto before = fs::file_size(Dir_ / "pic.bmp");
  const auto result = RunBinary(In("pic.bmp") + " " + In("same.mic"));
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_TRUE(result.Err.starts_with("Exception EInOutError")) << result.Err;
  EXPECT_EQ(fs::file_size(Dir_ / "pic.bmp"), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"pic.bmp", "same.col"}));
}

TEST_F(SystemRun, UsageAndExitStatuses) {
  EXPECT_EQ(RunBinary("").ExitStatus, 0);
  EXPECT_EQ(RunBinary(In("missing.bmp")).ExitStatus, 2);
  const auto notFound = RunBinary(In("pic.bmp") + " -p " + In("missing.pal"));
  EXPECT_EQ(notFound.ExitStatus, 1);
  EXPECT_EQ(notFound.Out, "File '" + (Dir_ / "missing.pal").string() + "' not found.\r\n");
}

// --- The viewer never replaces the converter's input ---

using ViewerDefaultName = SystemRun;

TEST_F(ViewerDefaultName, IsTheBitmapNameWithPngAppended) {
  fs::copy_file(Dir_ / "pic.bmp", Dir_ / "pic.png");
  WriteFile("pic.png", "the user's picture");
  ASSERT_EQ(RunBinary(In("pic.bmp") + " " + In("pic.mic")).ExitStatus, 0);
  const auto view = RunViewBinary(In("pic.mic"));
  EXPECT_EQ(view.ExitStatus, 0) << view.Err;
  EXPECT_EQ(ReadFile("pic.png"), "the user's picture");
  EXPECT_TRUE(fs::exists(Dir_ / "pic.mic.png"));
}

// --- The three outputs are three files ---

using OutputClashes = SystemRun;

TEST_F(OutputClashes, AreRefusedBeforeAnythingIsCreated) {
  struct Case {
    std::string Output;
    std::string Message;
  };
  const std::string col = (Dir_ / "o1.col").string(), inv = (Dir_ / "o1.inv").string();
  const Case cases[] = {
      {"o1.col", "The bitmap file \"" + col + "\" and the register-table file \"" + col + "\" are the same file"},
      {"o1.inv", "The bitmap file \"" + inv + "\" and the cell-map file \"" + inv + "\" are the same file"},
      {"o1.INV", "The bitmap file \"" + (Dir_ / "o1.INV").string() + "\" and the cell-map file \"" + inv +
                     "\" are the same file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Output);
    WriteFile("o1.col", "earlier");
    const auto result = RunBinary(In("pic.bmp") + " " + In(c.Output));
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Err, Report("EInOutError", c.Message + "; one would overwrite the other"));
    EXPECT_EQ(ReadFile("o1.col"), "earlier");
    EXPECT_EQ(Files(), (std::vector<std::string>{"o1.col", "pic.bmp"}));
    fs::remove(Dir_ / "o1.col");
  }
}

TEST_F(OutputClashes, CountLinksToTheSameFile) {
  WriteFile("out.mic", "earlier");
  fs::create_hard_link(Dir_ / "out.mic", Dir_ / "out.inv");
  const auto result = RunBinary(In("pic.bmp") + " " + In("out.mic"));
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_NE(result.Err.find("are the same file"), std::string::npos) << result.Err;
  EXPECT_EQ(ReadFile("out.mic"), "earlier");
}

// --- A failed run leaves every file as it was ---

using StagedOutputFiles = SystemRun;

TEST_F(StagedOutputFiles, AFileSizeLimitLeavesTheEarlierFilesAndNoTemporary) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit (ulimit -f)";
#else
  for (const char* name : {"pic.mic", "pic.col", "pic.inv"}) WriteFile(name, "earlier");
  // 512 bytes: the 132-byte bitmap file fits, the 1280-byte register-table file does not.
  const auto result = RunBinary(In("pic.bmp"), "ulimit -f 1; ");
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Err, Report("EInOutError", "I/O error 27 (File too large): \"" + (Dir_ / "pic.col").string() + "\""));
  for (const char* name : {"pic.mic", "pic.col", "pic.inv"}) EXPECT_EQ(ReadFile(name), "earlier") << name;
  EXPECT_EQ(Files(), (std::vector<std::string>{"pic.bmp", "pic.col", "pic.inv", "pic.mic"}));
#endif
}

TEST_F(StagedOutputFiles, ReplacedFilesKeepTheirPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no permission bits, only the read-only flag";
#else
  WriteFile("pic.mic", "earlier");
  fs::permissions(Dir_ / "pic.mic", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(RunBinary(In("pic.bmp")).ExitStatus, 0);
  EXPECT_EQ(fs::file_size(Dir_ / "pic.mic"), 32u * 4 + 4);
  EXPECT_EQ(fs::status(Dir_ / "pic.mic").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
}

TEST_F(StagedOutputFiles, AWritableFileInADirectoryWithoutRoomForATemporaryIsLeftAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only flag does not keep files out of it on Windows";
#else
  if (geteuid() == 0) GTEST_SKIP() << "root may write into a read-only directory";
  fs::create_directory(Dir_ / "ro");
  for (const char* name : {"out.mic", "out.col", "out.inv"}) std::ofstream(Dir_ / "ro" / name) << "earlier";
  fs::permissions(Dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  const auto result = RunBinary(In("pic.bmp") + " " + In("ro/out.mic"));
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_NE(result.Err.find("is not writable"), std::string::npos) << result.Err;
  EXPECT_EQ(ReadFile("ro/out.mic"), "earlier");
  EXPECT_EQ(ReadFile("ro/out.col"), "earlier");
  fs::permissions(Dir_ / "ro", fs::perms::owner_all);
#endif
}

// --- Only regular files are read ---

using RegularFilesOnly = SystemRun;

TEST_F(RegularFilesOnly, AFifoIsRefusedAtOnceWhereverItIsNamed) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in the file system (mkfifo)";
#else
  ASSERT_EQ(mkfifo((Dir_ / "fifo").c_str(), 0600), 0);
  fs::copy_file(Dir_ / "pic.bmp", Dir_ / "pic.col");  // a register-table file, for the viewer below
  struct Case {
    std::string Command;
    bool Viewer;
    std::string Report;
  };
  const std::string fifo = In("fifo");
  const std::string fifoBmp = (Dir_ / "fifo.bmp").string();
  ASSERT_EQ(mkfifo(fifoBmp.c_str(), 0600), 0);
  const Case cases[] = {
      {In("fifo.bmp"), false, Report("EFOpenError", "Cannot open file \"" + fifoBmp + "\". Not a regular file")},
      {In("pic.bmp") + " -p " + fifo, false, Report("EInOutError", "Not a regular file: \"" + (Dir_ / "fifo").string() + "\"")},
      {In("pic.bmp") + " -c " + fifo, false,
       Report("EFOpenError", "Cannot open file \"" + (Dir_ / "fifo").string() + "\". Not a regular file")},
      {fifo + " -w 32", true,
       FailureReport("EInOutError", "vexlume-view", "Not a regular file: \"" + (Dir_ / "fifo").string() + "\"",
                     LineEnd::Lf)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    // The timeout only keeps a regression from hanging the suite.
    const auto result = c.Viewer ? RunViewBinary(c.Command) : RunBinary(c.Command, "timeout 20 ");
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Err, c.Report);
    EXPECT_FALSE(fs::exists(Dir_ / "pic.mic"));
  }
#endif
}

}  // namespace
}  // namespace vexlume
