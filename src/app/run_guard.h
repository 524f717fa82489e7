// The frame around a whole run of one of the programs: the one place where stops and failures are
// caught, reported on standard error and turned into an exit status.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/files.h"

namespace vexlume {

// Where the line "File 'NAME' not found." goes: vexlume prints it on standard output, as it always
// has; the newer programs report every failure on standard error.
enum class NotFoundLine { OnOutput, OnErrors };

// What the frame knows of its program: the texts it answers the stops with, and how it writes.
struct ProgramInfo {
  // "vexlume-fit": what --version shows before the version.
  std::string Name;
  // Writes the usage text to standard output.
  void (*ShowUsage)(Console& console);
  // The line end of everything on standard output and standard error.
  vexlume::LineEnd LineEnd;
  NotFoundLine NotFound;
};

// The version of the programs, as the build names it.
const char* ProgramVersion();

// Runs `body` and flushes `console`, with the program's line end set on it. Returns 0 when the body
// returns. The stops of app/program_stops.h and a UsageError are answered with the program's texts
// (a UsageError with the usage and "<module>: <reason>" on `errors`, exit status 2); an OrderlyStop
// gives its exit status, an Interrupted kInterrupted; a Failure or exhausted memory gives kRunFailed after the failure report on
// `errors` (a failed flush, or a failed write of one of the texts, is such a Failure too). `module`
// is the program's file name without its directory.
int RunGuarded(const ProgramInfo& program, const std::function<void()>& body, const std::string& module,
               Console& console, const ErrorOutput& errors);

// Whether standard error is a terminal, where a person watches: only there may a program draw its
// progress.
enum class ProgressDisplay { Hidden, Shown };

// A whole program over the system's files and standard output.
using ProgramFunction = int (*)(const std::vector<std::string>& arguments, const std::string& module,
                                FileSystem& files, Console& console, const ErrorOutput& errors,
                                ProgressDisplay progress);

// The body of main: runs `program` on the command line with the system's files, standard output and
// standard error, and returns its exit status. A program that returns kInterrupted ends here by
// SIGINT with its default action, as the shell expects of a program that Ctrl-C stopped.
int RunFromCommandLine(int argc, char** argv, const std::string& fallbackName, ProgramFunction program);

// The program's file name without its directory, from argv[0]; `fallback` when there is none.
std::string ModuleName(const char* programPath, const std::string& fallback);

// The ErrorOutput of the programs: the report goes to standard error as it is.
void WriteToStandardError(std::string_view report);

}  // namespace vexlume
