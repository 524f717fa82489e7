// The command line and the frame of a run: the options are read from left to right, a palette file
// is read the moment its option is met, then the input is checked and the conversion starts.
#pragma once

#include <string>
#include <vector>

#include "convert/run_state.h"

namespace vexlume {

// Exit statuses of the orderly stops.
inline constexpr int kUsageRequested = 0;  // no arguments at all
inline constexpr int kUsageError = 2;      // a command line or an input name that cannot be used
inline constexpr int kNotConverted = 1;    // a named file missing, a picture of the wrong pixel size

// Prints the three usage lines and ends the run with `exitStatus`; `reason`, for a command line that
// cannot be used, goes to standard error.
[[noreturn]] void ShowUsage(Console& console, int exitStatus, std::string reason = {});

// Fills run.options from the arguments (without the program name), reading palette files as they
// are met, and fixes the output name. Returns only when a conversion is to follow.
void ReadCommandLine(Run& run, const std::vector<std::string>& arguments);

// The whole run: the command line, then ConvertImage.
void RunVexlume(Run& run, const std::vector<std::string>& arguments);

}  // namespace vexlume
