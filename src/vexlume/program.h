// The program as a function: runs vexlume over a file system and a console and turns every stop and
// failure into an exit status. The one place where failures are caught and reported.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/files.h"

namespace vexlume {

using ErrorOutput = std::function<void(std::string_view)>;

// `arguments` excludes the program name; `module` is the program's file name without its directory.
int RunProgram(const std::vector<std::string>& arguments, const std::string& module, FileSystem& files,
               Console& console, const ErrorOutput& errors);

}  // namespace vexlume
