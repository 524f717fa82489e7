// The output files of a run: their names, staged writes that change nothing when any of them fails,
// and outputs that cannot be made.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/failure_report.h"
#include "io/failure.h"
#include "io/file_names.h"
#include "io/staged_outputs.h"
#include "support/memory_files.h"
#include "support/image_fixtures.h"
#include "support/jpeg_files.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

TEST(OutputNames, ShareTheStemOfTheBitmapFile) {
  struct Case {
    std::vector<std::string> Arguments;
    std::vector<std::string> Outputs;
  };
  const Case cases[] = {
      {{"pic.bmp"}, {"pic.mic", "pic.col", "pic.inv"}},
      {{"pic.bmp", "pic"}, {"pic", "pic.col", "pic.inv"}},
      {{"pic.bmp", "pic.x.mic"}, {"pic.x.mic", "pic.x.col", "pic.x.inv"}},
      {{"pic.bmp", "work.old/pic"}, {"work.old/pic", "work.old/pic.col", "work.old/pic.inv"}},
      {{"pic.bmp", "OUT.DAT"}, {"OUT.DAT", "OUT.col", "OUT.inv"}},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.Files["pic.bmp"] = PlainBmp(8, 2, 8, DistinctPalette(4), {});
    const auto result = RunVexlumeOn(files, c.Arguments);
    ASSERT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(files.Files.size(), 4u);
    for (const auto& name : c.Outputs) EXPECT_TRUE(files.Files.count(name)) << name;
  }
}

TEST(OutputNames, AnExistingFileIsReplacedNotAppendedTo) {
  MemoryFileSystem files;
  files.Files["pic.bmp"] = PlainBmp(8, 2, 8, DistinctPalette(4), {});
  files.Files["pic.mic"] = std::vector<uint8_t>(5000, 0xEE);
  files.Files["pic.inv"] = std::vector<uint8_t>(5000, 0xEE);
  ASSERT_EQ(RunVexlumeOn(files, {"pic.bmp"}).ExitStatus, 0);
  EXPECT_EQ(files.Files["pic.mic"].size(), 68u);
  EXPECT_EQ(files.Files["pic.inv"], std::vector<uint8_t>(960, 0));
}

TEST(OutputNames, RefusesToOverwriteAFileThatTheRunReads) {
  struct Case {
    std::vector<std::string> Line;
    int ExitStatus;
    std::string Says;
  };
  // An output that is a picture the run reads is refused as a picture already, before anything is read.
  const Case cases[] = {
      {{"pic.bmp", "pic.bmp"}, 2, "of a picture"},
      {{"pic.bmp", "-p", "pic.col"}, 1, "would be overwritten"},
      {{"pic.bmp", "map.inv", "-c", "map.inv"}, 2, "is a BMP picture"},  // map.inv is read as a BMP colour map
      {{"pic.bmp", "map.mic", "-c", "map.inv"}, 1, "would be overwritten"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Line));
    MemoryFileSystem files;
    files.Files["pic.bmp"] = PlainBmp(8, 2, 8, DistinctPalette(4), {});
    files.Files["pic.col"] = std::vector<uint8_t>(768, 0);
    files.Files["map.inv"] = PlainBmp(4, 2, 8, DistinctPalette(4), {});
    const auto before = files.Files;
    const auto result = RunVexlumeOn(files, c.Line);
    EXPECT_EQ(result.ExitStatus, c.ExitStatus);
    if (c.ExitStatus == 1) {
      EXPECT_TRUE(result.Err.starts_with("Exception EInOutError")) << result.Err;
    }
    EXPECT_NE(result.Err.find(c.Says), std::string::npos) << result.Err;
    EXPECT_EQ(files.Files, before);
  }
}

// A run writes its three files under temporary names and moves them onto theirs only when all three
// are complete: whichever write fails, every file holds what it held before and no temporary is left.
TEST(StagedOutputs, AFailureAtAnyWriteChangesNoFileAndLeavesNoTemporary) {
  for (const bool earlierOutputs : {false, true}) {
    for (size_t failing = 0; failing < 3; ++failing) {
      MemoryFileSystem files;
      files.Files["pic.bmp"] = PlainBmp(128, 3, 8, DistinctPalette(4), {});
      if (earlierOutputs)
        for (const char* name : {"pic.mic", "pic.col", "pic.inv"}) files.Files[name] = {'o', 'l', 'd'};
      const auto before = files.Files;
      files.FailingWrite = failing;
      const auto result = RunVexlumeOn(files, {"pic.bmp", "-h"});
      const std::string failed = failing == 0 ? "pic.mic" : failing == 1 ? "pic.col" : "pic.inv";
      EXPECT_EQ(result.ExitStatus, 1);
      EXPECT_EQ(result.Err, FailureReport("EInOutError", "vexlume", "Disk full: \"" + failed + "\""));
      EXPECT_EQ(files.Files, before) << "write " << failing << (earlierOutputs ? " over earlier outputs" : "");
    }
  }
}

TEST(StagedOutputs, AFullDiskPartWayThroughAWriteChangesNoFile) {
  for (const size_t capacity : {size_t{40}, size_t{100 + 600}, size_t{100 + 1280 + 10}}) {
    MemoryFileSystem files;
    files.Files["pic.bmp"] = PlainBmp(128, 3, 8, DistinctPalette(4), {});
    files.Files["pic.mic"] = {'o', 'l', 'd'};
    const auto before = files.Files;
    files.WriteCapacity = capacity;
    const auto result = RunVexlumeOn(files, {"pic.bmp"});
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Out, SizeReport(32, 3));
    EXPECT_TRUE(result.Err.starts_with("Exception EInOutError")) << result.Err;
    EXPECT_EQ(files.Files, before) << capacity;
  }
}

TEST(StagedOutputs, ReplaceFilesKeepingTheirPermissions) {
  MemoryFileSystem files;
  files.Files["pic.bmp"] = PlainBmp(128, 3, 8, DistinctPalette(4), {});
  files.Files["pic.col"] = {'o', 'l', 'd'};
  files.Permissions["pic.col"] = 0600;
  const auto result = RunVexlumeOn(files, {"pic.bmp"});
  EXPECT_EQ(result.ExitStatus, 0) << result.Err;
  EXPECT_EQ(files.Files.size(), 4u);
  EXPECT_EQ(files.Files["pic.col"].size(), 1280u);
  EXPECT_EQ(files.PermissionsOf("pic.col"), 0600u);
  EXPECT_EQ(files.PermissionsOf("pic.mic"), MemoryFileSystem::kNewFilePermissions);
}

// Where no temporary can be made, the run stops before it reads the picture, and writes nothing.
TEST(StagedOutputs, WithoutRoomForATemporaryNothingIsWritten) {
  MemoryFileSystem files;
  files.Files["pic.bmp"] = PlainBmp(128, 3, 8, DistinctPalette(4), {});
  files.TemporariesAllowed = false;
  const auto result = RunVexlumeOn(files, {"pic.bmp"});
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, FailureReport("EInOutError", "vexlume",
                                      "File access denied: \"pic.mic\" (the folder of the bitmap file, \".\", "
                                      "is not writable)"));
  EXPECT_EQ(files.Files.size(), 1u);
}

TEST(Failures, AnOutputNameThatIsADirectoryCannotBeCreated) {
  MemoryFileSystem files;
  files.Files["pic.bmp"] = PlainBmp(8, 1, 8, DistinctPalette(4), {});
  files.Directories.insert("pic.col");
  const auto result = RunVexlumeOn(files, {"pic.bmp"});
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Err, FailureReport("EInOutError", "vexlume", "File access denied: \"pic.col\""));
  EXPECT_EQ(files.Files.size(), 1u);
}

// Display files never take a picture's place: a bitmap name with a picture's extension, or one that
// holds a picture, is refused by both programs before anything is read or written.
TEST(PictureOutputs, AreRefusedByBothProgramsAndOtherNamesAreWritten) {
  const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  const Bytes jpeg = EncodeJpeg(2, 2, Bytes(12, 0x80), JpegKind::Baseline);
  struct Case {
    std::string Name;
    std::optional<Bytes> Content;
    bool Refused;
  };
  const Case cases[] = {
      {"neutral.mic", PlainBmp(4, 2, 8, DistinctPalette(4), {}), true},
      {"neutral.mic", IndexedPng(DistinctPalette(4), {{0, 1}, {2, 3}}), true},
      {"neutral", jpeg, true},
      {"text.png", text, true},
      {"TEXT.Jpeg", text, true},
      {"new.bmp", std::nullopt, true},
      {"new.jpg", std::nullopt, true},
      {"new.mic", std::nullopt, false},
      {"old.mic", text, false},
  };
  for (const bool fitter : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((fitter ? "vexlume-fit " : "vexlume ") + c.Name);
      MemoryFileSystem files;
      files.Files["pic.bmp"] = PlainBmp(8, 2, 8, DistinctPalette(4), {});
      if (c.Content) files.Files[c.Name] = *c.Content;
      const auto before = files.Files;
      const auto result = fitter ? RunFitterOn(files, {"pic.bmp", c.Name}) : RunVexlumeOn(files, {"pic.bmp", c.Name});
      if (c.Refused) {
        EXPECT_EQ(result.ExitStatus, 2);
        const std::string module = fitter ? "vexlume-fit: " : "vexlume: ";
        EXPECT_TRUE(result.Err.starts_with(module + "the bitmap file \"" + c.Name + "\"")) << result.Err;
        EXPECT_EQ(result.Err.find('\n'), result.Err.size() - 1) << "one line: " << result.Err;
        EXPECT_EQ(files.Files, before);
      } else {
        EXPECT_EQ(result.ExitStatus, 0) << result.Err;
        EXPECT_NE(files.Files[c.Name], text);
        EXPECT_TRUE(files.Files.count(ChangeExtension(c.Name, ".inv")));
      }
    }
  }
}

// A device as the bitmap output takes the bitmap; no companion is made beside it.
TEST(DeviceOutputs, TakeTheBitmapAlone) {
  for (const bool fitter : {false, true}) {
    MemoryFileSystem files;
    files.Files["pic.bmp"] = PlainBmp(8, 2, 8, DistinctPalette(4), {});
    files.Devices.insert("dev/null");
    const auto result = fitter ? RunFitterOn(files, {"pic.bmp", "dev/null"}) : RunVexlumeOn(files, {"pic.bmp", "dev/null"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    if (fitter) {
      EXPECT_FALSE(files.DeviceBytes["dev/null"].empty());
    } else {
      EXPECT_EQ(files.DeviceBytes["dev/null"].size(), 32u * 2 + 4);
    }
    EXPECT_EQ(files.Files.size(), 1u) << fitter;
  }
}

// A move into place that fails puts back every move before it: each name holds what it held before,
// whether or not there was a file, and no temporary or kept copy stays behind.
TEST(StagedOutputs, AMoveThatFailsPutsBackTheMovesBeforeIt) {
  for (const bool earlierOutputs : {false, true}) {
    for (size_t failing = 0; failing < 3; ++failing) {
      SCOPED_TRACE(::testing::Message() << "move " << failing << (earlierOutputs ? " over earlier outputs" : ""));
      MemoryFileSystem files;
      files.Files["pic.bmp"] = PlainBmp(128, 3, 8, DistinctPalette(4), {});
      if (earlierOutputs) {
        for (const char* name : {"pic.mic", "pic.col", "pic.inv"}) files.Files[name] = {'o', 'l', 'd'};
        files.Permissions["pic.col"] = 0600;
      }
      const auto before = files.Files;
      files.FailingRename = failing;
      const auto result = RunVexlumeOn(files, {"pic.bmp"});
      const std::string failed = failing == 0 ? "pic.mic" : failing == 1 ? "pic.col" : "pic.inv";
      EXPECT_EQ(result.ExitStatus, 1);
#ifdef _WIN32
      const std::string deviceError = "I/O error 1117 (" + SystemErrorText(kMemoryDeviceError) + ")";
#else
      const std::string deviceError = "I/O error 5 (Input/output error)";
#endif
      EXPECT_EQ(result.Err, FailureReport("EInOutError", "vexlume", deviceError + ": \"" + failed + "\""));
      EXPECT_EQ(files.Files, before);
      if (earlierOutputs) {
        EXPECT_EQ(files.PermissionsOf("pic.col"), 0600u);
      }
    }
  }
}

// Some outputs new, some replacing files, the failing move the last: the new names go again, the
// replaced ones hold their old content.
TEST(StagedOutputs, AFailedCommitLeavesNewNamesAbsentAndOldFilesAsTheyWere) {
  MemoryFileSystem files;
  files.Files["b"] = {'o', 'l', 'd', 'b'};
  files.Files["d"] = {'o', 'l', 'd', 'd'};
  const auto before = files.Files;
  files.FailingRename = 3;
  {
    StagedOutputs outputs(files);
    for (const char* name : {"a", "b", "c", "d"}) WriteOutput(outputs, name, "new", 3);
    EXPECT_THROW(outputs.Commit(), Failure);
  }
  EXPECT_EQ(files.Files, before);
  // And when every move succeeds, all are new and nothing else is there.
  StagedOutputs outputs(files);
  for (const char* name : {"a", "b", "c", "d"}) WriteOutput(outputs, name, "new", 3);
  outputs.Commit();
  EXPECT_EQ(files.Files.size(), 4u);
  for (const char* name : {"a", "b", "c", "d"}) EXPECT_EQ(files.Files[name], (Bytes{'n', 'e', 'w'})) << name;
  EXPECT_GE(files.LocksTaken, 1u);
}

}  // namespace
}  // namespace vexlume::test
