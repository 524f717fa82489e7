// The built program against the real file system: failures that only the system can produce.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/bmp_writer.h"
#include "support/run_harness.h"
#include "vexlume/failure_report.h"

namespace vexlume {
namespace {

namespace fs = std::filesystem;
using testing_support::RunBinary;

class SystemRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexlume-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const auto bytes = testing_support::EncodeBmp(128, 4, 8, testing_support::DistinctPalette(4), {});
    std::ofstream(dir_ / "pic.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string In(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

std::string Report(const std::string& kind, const std::string& message) {
  return FailureReport(kind, "vexlume", message);
}

TEST_F(SystemRun, ConvertsAndReplacesExistingFiles) {
  std::ofstream(dir_ / "pic.mic") << std::string(10000, 'x');
  const auto result = RunBinary(In("pic.bmp"));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "Width: 32 bytes\r\nHeight: 4 lines\r\n");
  EXPECT_EQ(fs::file_size(dir_ / "pic.mic"), 32u * 4 + 4);
  EXPECT_EQ(Files(), (std::vector<std::string>{"pic.bmp", "pic.col", "pic.inv", "pic.mic"}));
}

TEST_F(SystemRun, AMissingOutputDirectoryIsAnInvalidFilename) {
  const auto result = RunBinary(In("pic.bmp") + " " + In("none/out.mic"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "Width: 32 bytes\r\nHeight: 4 lines\r\n");
  EXPECT_EQ(result.err, Report("EInOutError", "Invalid filename"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"pic.bmp"}));
}

TEST_F(SystemRun, AReadOnlyDirectoryDeniesAccess) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write into a read-only directory";
  fs::create_directory(dir_ / "ro");
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  const auto result = RunBinary(In("pic.bmp") + " " + In("ro/out.mic"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, Report("EInOutError", "File access denied"));
}

TEST_F(SystemRun, AFullDiskIsReported) {
  // As the output file, /dev/full takes the bitmap file; the companions would be /dev/full.col.
  const auto result = RunBinary(In("pic.bmp") + " /dev/full");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, Report("EInOutError", "Disk full"));
  EXPECT_FALSE(fs::exists("/dev/full.col"));
}

TEST_F(SystemRun, AFailingStandardOutputIsReported) {
  const std::string err = (dir_ / "err.txt").string();
  const std::string line = std::string("'") + VEXLUME_BINARY + "' " + In("pic.bmp") + " >/dev/full 2>'" + err + "'";
  const int status = std::system(line.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(err, std::ios::binary);
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(report, Report("EInOutError", "Disk full"));
  EXPECT_FALSE(fs::exists(dir_ / "pic.mic"));
}

TEST_F(SystemRun, APictureThatCannotBeOpenedNamesItsFullPath) {
  if (geteuid() == 0) GTEST_SKIP() << "root may read a file without read permission";
  fs::permissions(dir_ / "pic.bmp", fs::perms::owner_write);
  const auto result = RunBinary(In("pic.bmp"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, Report("EFOpenError", "Cannot open file \"" + (dir_ / "pic.bmp").string() +
                                                  "\". Permission denied"));
}

TEST_F(SystemRun, TheOutputMayNotBeTheInputThroughAnotherName) {
  fs::create_hard_link(dir_ / "pic.bmp", dir_ / "same.mic");
  const auto before = fs::file_size(dir_ / "pic.bmp");
  const auto result = RunBinary(In("pic.bmp") + " " + In("same.mic"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.err.starts_with("Exception EInOutError")) << result.err;
  EXPECT_EQ(fs::file_size(dir_ / "pic.bmp"), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"pic.bmp", "same.mic"}));
}

TEST_F(SystemRun, UsageAndExitStatuses) {
  EXPECT_EQ(RunBinary("").exitStatus, 0);
  EXPECT_EQ(RunBinary(In("missing.bmp")).exitStatus, 2);
  const auto notFound = RunBinary(In("pic.bmp") + " -p " + In("missing.pal"));
  EXPECT_EQ(notFound.exitStatus, 1);
  EXPECT_EQ(notFound.out, "File '" + (dir_ / "missing.pal").string() + "' not found.\r\n");
}

}  // namespace
}  // namespace vexlume
