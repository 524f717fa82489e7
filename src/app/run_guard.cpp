#include "app/run_guard.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "io/wide_text.h"
#else
#include <unistd.h>

#include <csignal>
#endif
#include <new>

#include "app/failure_report.h"
#include "app/program_stops.h"
#include "io/failure.h"
#include "io/termination_cleanup.h"

namespace vexlume {
namespace {

int Report(const ProgramInfo& program, Console& console, const ErrorOutput& errors, const std::string& module,
           FailureKind kind, const std::string& message) {
  try {
    console.Flush();
  } catch (const Failure&) {
    // Standard output is already failing; the report on standard error is all that can still go out.
  }
  errors(FailureReport(KindName(kind), module, message, program.LineEnd));
  return kRunFailed;
}

// Turns the stops that the program's texts answer into orderly stops, after writing those texts.
void RunAnswered(const ProgramInfo& program, const std::function<void()>& body, Console& console,
                 const ErrorOutput& errors) {
  try {
    body();
  } catch (const UsageRequest&) {
    program.ShowUsage(console);
    throw OrderlyStop(kUsageRequested);
  } catch (const VersionRequest&) {
    console.WriteLine(program.Name + " " + ProgramVersion());
    throw OrderlyStop(0);
  } catch (const UsageError& error) {
    program.ShowUsage(console);
    throw OrderlyStop(kUsageError, error.Reason);
  } catch (const FileNotFound& missing) {
    const std::string line = "File '" + missing.Name + "' not found.";
    if (program.NotFound == NotFoundLine::OnOutput) {
      console.WriteLine(line);
    } else {
      console.Flush();
      errors(line + std::string(LineEndText(program.LineEnd)));
    }
    throw OrderlyStop(kNotConverted);
  }
}

}  // namespace

const char* ProgramVersion() { return VEXLUME_VERSION; }

int RunGuarded(const ProgramInfo& program, const std::function<void()>& body, const std::string& module,
               Console& console, const ErrorOutput& errors) {
  console.SetLineEnd(program.LineEnd);
  try {
    RunAnswered(program, body, console, errors);
    console.Flush();
    return 0;
  } catch (const OrderlyStop& stop) {
    try {
      console.Flush();
    } catch (const Failure& failure) {
      return Report(program, console, errors, module, failure.Kind(), failure.Message());
    }
    if (!stop.Reason.empty()) errors(module + ": " + stop.Reason + std::string(LineEndText(program.LineEnd)));
    return stop.ExitStatus;
  } catch (const Interrupted&) {
    try {
      console.Flush();
    } catch (const Failure& failure) {
      return Report(program, console, errors, module, failure.Kind(), failure.Message());
    }
    return kInterrupted;
  } catch (const Failure& failure) {
    return Report(program, console, errors, module, failure.Kind(), failure.Message());
  } catch (const std::bad_alloc&) {
    return Report(program, console, errors, module, FailureKind::OutOfMemory, "Out of memory");
  }
}

#ifdef _WIN32
namespace {

// The command line as the system keeps it, in UTF-16, so that a name in any language arrives whole;
// the C runtime's argv has it in the ANSI code page, which loses what that page lacks.
std::vector<std::string> WideCommandLine() {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return words;
  for (int i = 0; i < count; ++i) words.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return words;
}

}  // namespace

int RunFromCommandLine(int, char**, const std::string& fallbackName, ProgramFunction program) {
  // Whatever still goes through the C runtime's streams goes out byte for byte: CR LF stays CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A run ended by Ctrl-Break or a closed console leaves no temporary output behind. A write to a
  // closed pipe fails with ERROR_NO_DATA, an ordinary failure with a report: there is no SIGPIPE.
  InstallTerminationCleanup();
  const std::vector<std::string> words = WideCommandLine();
  const std::string module = ModuleName(words.empty() ? nullptr : words.front().c_str(), fallbackName);
  const std::vector<std::string> arguments(words.begin() + (words.empty() ? 0 : 1), words.end());
  SystemFileSystem files;
  DescriptorConsole console(1);
  DWORD mode = 0;
  const ProgressDisplay progress =
      GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ? ProgressDisplay::Shown : ProgressDisplay::Hidden;
  // A run that Ctrl-C stopped ends with kInterrupted, 130, as on other systems: a batch file's
  // "if errorlevel 1" sees it, which it would not of the negative STATUS_CONTROL_C_EXIT.
  return program(arguments, module, files, console, WriteToStandardError, progress);
}
#else
int RunFromCommandLine(int argc, char** argv, const std::string& fallbackName, ProgramFunction program) {
  // A closed pipe on standard output, or a file over the size limit (ulimit -f), is a failed write
  // with a report, not a death that leaves temporary files behind.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A run ended by SIGTERM, SIGHUP or SIGQUIT leaves no temporary output behind.
  InstallTerminationCleanup();
  const std::string module = ModuleName(argc > 0 ? argv[0] : nullptr, fallbackName);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  SystemFileSystem files;
  DescriptorConsole console(STDOUT_FILENO);
  const ProgressDisplay progress = isatty(STDERR_FILENO) ? ProgressDisplay::Shown : ProgressDisplay::Hidden;
  const int status = program(arguments, module, files, console, WriteToStandardError, progress);
  if (status == kInterrupted) {
    // Standard output is flushed and the outputs are in place: the signal again, now with its
    // default action, so that the shell sees the Ctrl-C and stops a loop that runs the program.
    // Should SIGINT be blocked, the status says the same.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
  return status;
}

#endif

std::string ModuleName(const char* programPath, const std::string& fallback) {
  std::string module = programPath != nullptr ? programPath : fallback;
#ifdef _WIN32
  // Without its folder or drive, and without ".exe": the reports read as on other systems.
  if (const auto slash = module.find_last_of("/\\:"); slash != std::string::npos) module.erase(0, slash + 1);
  if (module.size() > 4) {
    std::string suffix = module.substr(module.size() - 4);
    for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (suffix == ".exe") module.erase(module.size() - 4);
  }
#else
  if (const auto slash = module.find_last_of('/'); slash != std::string::npos) module.erase(0, slash + 1);
#endif
  return module;
}

void WriteToStandardError(std::string_view report) {
  // Nothing is left to tell if the report itself cannot be written.
#ifdef _WIN32
  WriteStandardText(GetStdHandle(STD_ERROR_HANDLE), report);
#else
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, report.data(), report.size());
#endif
}

}  // namespace vexlume
