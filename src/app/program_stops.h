// The stops that a program's run ends with and that the frame of the run (RunGuarded) answers with
// the program's own texts, so that every program says them alike. UsageError (io/failure.h) is the
// fourth: the usage, the reason and exit status 2.
#pragma once

#include <string>

namespace vexlume {

// -?, --help or no arguments at all: the usage text, exit status 0.
struct UsageRequest {};

// --version: the program's name and version, exit status 0.
struct VersionRequest {};

// A file named after an option does not exist: "File 'NAME' not found.", with the name as typed,
// exit status 1.
struct FileNotFound {
  std::string Name;
};

}  // namespace vexlume
