// Runs the whole program over a file system, as the command line would.
#pragma once

#include <string>
#include <vector>

#include "io/files.h"

namespace vexlume::testing_support {

struct RunResult {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

RunResult RunVexlumeOn(FileSystem& files, const std::vector<std::string>& arguments);

// Runs the built program as a process through the shell; `command` follows the program's path.
RunResult RunBinary(const std::string& command);

}  // namespace vexlume::testing_support
