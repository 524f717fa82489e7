// vexlume-studio: fits pictures by eye in a browser page that it serves on this machine.
//
//   vexlume-studio [--port N] [--listen ADDRESS] [--open]
//
// It listens on 127.0.0.1 (or ADDRESS), on port N or a free one, prints the page's address and serves
// until SIGINT or SIGTERM. It reads and writes no file.
#pragma once

#include <string>
#include <vector>

#include "app/run_guard.h"
#include "io/files.h"

namespace vexlume {

struct StudioCommand {
  int Port = 0;  // 0: a free one
  std::string Address = "127.0.0.1";
  bool Open = false;
};

void ShowStudioUsage(Console& console);

// The options of `arguments` (without the program name). -? and --help ask for the usage, --version
// for the version (no arguments at all serve the page); anything else it cannot use is a UsageError.
StudioCommand ReadStudioCommandLine(const std::vector<std::string>& arguments);

int RunStudio(const std::vector<std::string>& arguments, const std::string& module, FileSystem& files,
              Console& console, const ErrorOutput& errors, ProgressDisplay progress);

}  // namespace vexlume
