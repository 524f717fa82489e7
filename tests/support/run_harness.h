// Runs the whole programs over a file system, as the command line would, and as processes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/files.h"

namespace vexlume::test {

struct RunResult {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

RunResult RunVexlumeOn(FileSystem& files, const std::vector<std::string>& arguments);
RunResult RunViewerOn(FileSystem& files, const std::vector<std::string>& arguments);

// A run of vexlume over files in memory, and every file there after it.
struct MemoryRun {
  RunResult result;
  std::map<std::string, std::vector<uint8_t>> files;
  // The file of that name, or nothing when there is none.
  std::vector<uint8_t> File(const std::string& name) const;
};
MemoryRun RunVexlumeOnFiles(const std::map<std::string, std::vector<uint8_t>>& inputs,
                            const std::vector<std::string>& arguments);

// The two lines a run prints for a picture of `lines` lines of `lineBytes` bytes.
std::string SizeReport(unsigned lineBytes, uint32_t lines);

// Runs the built program as a process through the shell; `command` follows the program's path, and
// `before` (such as "ulimit -f 1;") comes before it in the shell's line.
RunResult RunBinary(const std::string& command, const std::string& before = "");
// The same for vexlume-view.
RunResult RunViewBinary(const std::string& command);

// The whole content of a file of the system's file system; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace vexlume::test
