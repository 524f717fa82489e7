// vexlume-view as a process on the system's files.
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <string>

#include "display/display_render.h"
#include "io/failure.h"
#include "support/memory_files.h"
#include "support/display_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

class ViewProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir_ = test::NewTestFolder("vexlume-view-test");
    ASSERT_FALSE(Dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(Dir_); }

  std::string Path(const std::string& name) const { return (Dir_ / name).string(); }
  // The path as one word of the shell's line.
  std::string Quoted(const std::string& name) const {
    const std::string path = Path(name);
    return "'" + path + "'";
  }

  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(Dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path Dir_;
};

TEST_F(ViewProgram, WithoutArgumentsPrintsTheUsage) {
  const RunResult result = RunViewBinary("");
  EXPECT_EQ(result.ExitStatus, 0);
  EXPECT_NE(result.Out.find(kViewUsageLine), std::string::npos);
}

TEST_F(ViewProgram, WritesThePngNextToTheInput) {
  MemoryFileSystem fs;
  const DisplayFiles files = MixedFiles(4, 9);
  StoreDisplayFiles(fs, files);
  for (const auto& [name, bytes] : fs.Files) Write(name, bytes);
  const RunResult result = RunViewBinary(Quoted("pic.mic") + " -s 1");
  ASSERT_EQ(result.ExitStatus, 0) << result.Err;
  EXPECT_EQ(result.Out, SizeReport(4, 9, LineEnd::Lf));
  const std::string png = ReadWholeFile(Path("pic.mic.png"));
  const DecodedPng decoded = DecodeViewPng(Bytes(png.begin(), png.end()));
  EXPECT_EQ(decoded.Width, 32u);
  EXPECT_EQ(decoded.Height, 9u);
  EXPECT_EQ(decoded.Rows[8][31], RenderDisplay(files, PixelDepth::TwoBits).At(31, 8));
}

TEST_F(ViewProgram, ReportsAFailureUnderItsOwnName) {
  const RunResult result = RunViewBinary(Quoted("none.mic"));
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Err, ViewReport(FailureKind::InOutError, "File not found: \"" + Path("none.mic") + "\""));
  EXPECT_FALSE(std::filesystem::exists(Path("none.mic.png")));
}

}  // namespace
}  // namespace vexlume::test
