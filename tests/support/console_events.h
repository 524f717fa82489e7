// Windows only: the console's control events for the tests. A Windows program learns of Ctrl-C and
// Ctrl-Break only through the console it runs on, and only a process on that console can send them.
// A test therefore makes a console of its own, headless (a pseudo console, so no window is needed),
// joins it, and starts the programs on it.
//
// Ctrl-C goes to every process on the console: the programs', this one's and the holder's. A
// program started in a process group of its own has Ctrl-C disabled, as the system documents, so
// Ctrl-C is sent to the whole console and the test itself lets it pass (SwallowedCtrlC). Ctrl-Break
// can be sent to one process group.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vexlume::test {

class TestConsole {
 public:
  // Makes the console and joins it; Ready() tells whether that worked, Problem() what failed.
  TestConsole();
  ~TestConsole();
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  bool Ready() const { return Problem_.empty(); }
  const std::string& Problem() const { return Problem_; }

 private:
  std::string Problem_;
  void* PseudoConsole_ = nullptr;
  void* Input_ = nullptr;    // our end of the console's keyboard
  void* Output_ = nullptr;   // our end of what the console shows, read and dropped
  void* Drained_ = nullptr;  // the thread that reads it
  void* Holder_ = nullptr;   // a process that keeps the console for this one to attach to
};

// Sends Ctrl-C to every process on the console of this process, this one included (a process that
// ignores Ctrl-C, or whose handlers do not end it, outlives it). False, with the system's error
// number in `error`, when the system does not send it.
bool SendCtrlC(unsigned long& error);

// While one lives, Ctrl-C and Ctrl-Break that reach this process's handlers end with one that takes
// them: they do not end the test. Handlers are asked from the last installed on, so one installed
// after it is asked first, and it hears only what that one passes on.
class SwallowedCtrlC {
 public:
  SwallowedCtrlC();
  ~SwallowedCtrlC();
  SwallowedCtrlC(const SwallowedCtrlC&) = delete;
  SwallowedCtrlC& operator=(const SwallowedCtrlC&) = delete;
  // Waits until an event has reached it, at most `seconds`; each event is waited for once.
  bool Wait(double seconds);
};

// Whether the tests run under Wine, whose ntdll says so (wine_get_version).
bool RunningUnderWine();

enum class ConsoleEvent { CtrlC, CtrlBreak };

struct InterruptedRun {
  bool Started = false;
  // The event was sent; when not, `SendError` holds the system's error number and the program was
  // ended without it.
  bool Sent = false;
  unsigned long SendError = 0;
  // The program did not end within the hang guard, and was ended.
  bool TimedOut = false;
  int ExitStatus = -1;
};

// Starts `command` (the program's path, then its arguments) on the console that this process has
// joined (TestConsole), standard output into `out` and standard error into `err`; once it has used
// `processorSeconds` of processor time (or after 10 s, where the system does not tell), sends it
// `event`: Ctrl-C to the whole console (the program
// in this process's group), Ctrl-Break to a process group of the program's own. Then waits for it.
InterruptedRun RunAndInterrupt(const std::vector<std::string>& command, const std::filesystem::path& out,
                               const std::filesystem::path& err, ConsoleEvent event, double processorSeconds);

// The same with standard output and error into NUL, and the event sent after `delay` (to the
// millisecond) unless the program has ended by then: `sent` tells which.
InterruptedRun RunAndInterruptAfter(const std::vector<std::string>& command, std::chrono::microseconds delay,
                                    ConsoleEvent event);

}  // namespace vexlume::test
