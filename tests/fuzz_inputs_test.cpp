// The whole-run inputs kept for fuzz_run (made by fuzz/make-seeds --small-runs) must reach the
// conversion, with and without a colour map: CTest replays them through the fuzz target, which only
// shows that they do not crash; here each one named "convert-" must convert.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/run_input.h"
#include "support/image_fixtures.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

TEST(FuzzRunInputs, TheKeptConversionsConvertWithAndWithoutAColourMap) {
  namespace fs = std::filesystem;
  unsigned withMap = 0;
  unsigned withoutMap = 0;
  for (const auto& entry : fs::directory_iterator(std::string(VEXLUME_TEST_DATA) + "/fuzz/run")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("convert-")) continue;
    SCOPED_TRACE(name);
    const std::string bytes = ReadWholeFile(entry.path().string());
    ASSERT_FALSE(bytes.empty());
    const fuzz::RunInput input = fuzz::SplitRunInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const MemoryRun run = RunVexlumeOnFiles(input.Files, input.Arguments);
    EXPECT_EQ(run.Result.ExitStatus, 0) << run.Result.Err;
    EXPECT_EQ(run.FilesAdded(), 3u);
    const bool mapped = std::find(input.Arguments.begin(), input.Arguments.end(), "-c") != input.Arguments.end();
    ++(mapped ? withMap : withoutMap);
    if (mapped) {
      // The colour map was used: some register colour was written.
      const std::string registers = input.Arguments.back() == "out" ? "out.col" : "in.col";
      const Bytes table = run.File(registers);
      EXPECT_TRUE(std::any_of(table.begin(), table.end(), [](uint8_t b) { return b != 0; })) << registers;
    }
  }
  EXPECT_GT(withMap, 0u);
  EXPECT_GT(withoutMap, 0u);
}

}  // namespace
}  // namespace vexlume::test
