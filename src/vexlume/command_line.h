// The command line of vexlume and the frame of its run: the options are read from left to right, a
// palette file is read the moment its option is met, then the input is checked and the conversion
// starts.
#pragma once

#include <string>
#include <vector>

#include "convert/run.h"

namespace vexlume {

// Prints the three usage lines and ends the run with `exitStatus`; `reason`, for a command line that
// cannot be used, goes to standard error.
[[noreturn]] void ShowUsage(Console& console, int exitStatus, std::string reason = {});

// Fills run.Options from the arguments (without the program name), reading palette files as they
// are met, and fixes the output name. Returns only when a conversion is to follow; a command line
// that cannot be used throws UsageError.
void ReadCommandLine(Run& run, const std::vector<std::string>& arguments);

// The whole run: the command line, then ConvertImage; a UsageError from either shows the usage.
void RunVexlume(Run& run, const std::vector<std::string>& arguments);

}  // namespace vexlume
