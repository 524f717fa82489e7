// Runs the whole program over a file system, as the command line would.
#pragma once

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

// Runs the built program as a process through the shell; `command` follows the program's path, and
// `before` (such as "ulimit -f 1;") comes before it in the shell's line.
RunResult RunBinary(const std::string& command, const std::string& before = "");
// The same for vexlume-view.
RunResult RunViewBinary(const std::string& command);

}  // namespace vexlume::test
