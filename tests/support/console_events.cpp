// The pseudo console needs the declarations of Windows 10 1809.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#endif
#include "support/console_events.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "support/run_harness.h"

namespace vexlume::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kHangGuard = 120s;
constexpr auto kStartAndRead = 10s;

std::string SystemError(const char* call) {
  const DWORD error = GetLastError();
  return std::string(call) + ": error " + std::to_string(error);
}

// What the console shows is read and dropped: a console whose output nobody reads stops its programs.
DWORD WINAPI DrainOutput(void* output) {
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(static_cast<HANDLE>(output), buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  return 0;
}

// The event that SwallowedCtrlC's handler sets: a console handler can reach nothing but the process's
// own state, so this is the one piece of it here.
HANDLE swallowedEvent = nullptr;

BOOL WINAPI SwallowEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  SetEvent(swallowedEvent);
  return TRUE;
}

double ProcessorSeconds(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

HANDLE InheritableFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                     disposition, 0, nullptr);
}

}  // namespace

TestConsole::TestConsole() {
  HANDLE inputRead = nullptr, outputWrite = nullptr;
  if (!CreatePipe(&inputRead, &Input_, nullptr, 0) || !CreatePipe(&Output_, &outputWrite, nullptr, 0)) {
    Problem_ = SystemError("CreatePipe");
    return;
  }
  HPCON console = nullptr;
  const HRESULT made = CreatePseudoConsole(COORD{80, 25}, inputRead, outputWrite, 0, &console);
  // The console keeps its own copies.
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  if (FAILED(made)) {
    Problem_ = "CreatePseudoConsole: result " + std::to_string(static_cast<unsigned long>(made));
    return;
  }
  PseudoConsole_ = console;
  Drained_ = CreateThread(nullptr, 0, DrainOutput, Output_, 0, nullptr);

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
      !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console, nullptr,
                                 nullptr)) {
    Problem_ = SystemError("UpdateProcThreadAttribute");
    return;
  }
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process = {};
  std::wstring line = WindowsCommandLine({VEXLUME_CONSOLE_HOLDER_BINARY, std::to_string(GetCurrentProcessId())});
  const bool started = CreateProcessW(FullWindowsPath(VEXLUME_CONSOLE_HOLDER_BINARY).c_str(), line.data(), nullptr,
                                      nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                      &startup.StartupInfo, &process);
  DeleteProcThreadAttributeList(list);
  if (!started) {
    Problem_ = SystemError("CreateProcessW (the console's holder)");
    return;
  }
  CloseHandle(process.hThread);
  Holder_ = process.hProcess;
  // Off whatever console the test was started with, onto this one.
  FreeConsole();
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!AttachConsole(process.dwProcessId)) {
    if (std::chrono::steady_clock::now() > giveUp) {
      Problem_ = SystemError("AttachConsole");
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

TestConsole::~TestConsole() {
  FreeConsole();
  if (Holder_ != nullptr) {
    TerminateProcess(Holder_, 0);
    WaitForSingleObject(Holder_, INFINITE);
    CloseHandle(Holder_);
  }
  if (PseudoConsole_ != nullptr) ClosePseudoConsole(static_cast<HPCON>(PseudoConsole_));
  if (Input_ != nullptr) CloseHandle(Input_);
  // The console closed, its output ends.
  if (Drained_ != nullptr) {
    WaitForSingleObject(Drained_, 10000);
    CloseHandle(Drained_);
  }
  if (Output_ != nullptr) CloseHandle(Output_);
}

bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool SendCtrlC(unsigned long& error) {
  if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return true;
  error = GetLastError();
  return false;
}

SwallowedCtrlC::SwallowedCtrlC() {
  swallowedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(SwallowEvent, TRUE);
}

SwallowedCtrlC::~SwallowedCtrlC() {
  SetConsoleCtrlHandler(SwallowEvent, FALSE);
  CloseHandle(swallowedEvent);
  swallowedEvent = nullptr;
}

bool SwallowedCtrlC::Wait(double seconds) {
  return WaitForSingleObject(swallowedEvent, static_cast<DWORD>(seconds * 1000)) == WAIT_OBJECT_0;
}

namespace {

// Starts `command` on the console with the standard output and error given, waits with
// `untilTheMoment(process)` (true when the program ended meanwhile), sends `event`, and waits for
// the program to end.
template <typename Wait>
InterruptedRun RunAndSend(const std::vector<std::string>& command, HANDLE outFile, HANDLE errFile, ConsoleEvent event,
                          Wait untilTheMoment) {
  InterruptedRun run;
  const HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = outFile;
  startup.hStdError = errFile;
  PROCESS_INFORMATION process = {};
  std::wstring line = WindowsCommandLine(command);
  // A group of its own has Ctrl-C disabled; Ctrl-Break can be sent to it alone.
  const DWORD flags = event == ConsoleEvent::CtrlBreak ? CREATE_NEW_PROCESS_GROUP : 0;
  run.Started = outFile != INVALID_HANDLE_VALUE && errFile != INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE &&
                CreateProcessW(FullWindowsPath(command.front()).c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                               nullptr, nullptr, &startup, &process);
  for (const HANDLE handle : {outFile, errFile, in})
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!run.Started) return run;
  CloseHandle(process.hThread);

  if (!untilTheMoment(process.hProcess)) {
    if (event == ConsoleEvent::CtrlC) {
      // It reaches this process too, which must not end of it, and must not give up its handler
      // before the event has come.
      SwallowedCtrlC swallowed;
      run.Sent = SendCtrlC(run.SendError);
      if (run.Sent) swallowed.Wait(std::chrono::duration<double>(kHangGuard).count());
    } else {
      run.Sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId) != 0;
      if (!run.Sent) run.SendError = GetLastError();
    }
    if (!run.Sent) TerminateProcess(process.hProcess, 1);
  }
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(kHangGuard / 1ms)) == WAIT_TIMEOUT) {
    run.TimedOut = true;
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  run.ExitStatus = static_cast<int>(code);
  CloseHandle(process.hProcess);
  return run;
}

}  // namespace

InterruptedRun RunAndInterrupt(const std::vector<std::string>& command, const std::filesystem::path& out,
                               const std::filesystem::path& err, ConsoleEvent event, double processorSeconds) {
  // The program watches for the event before it reads the picture; once it has worked this long it
  // is well into the search. Where the system tells nothing of another process's processor time
  // (Wine), the wait is as long as a start and a read take at most on a busy machine.
  return RunAndSend(command, InheritableFile(out, GENERIC_WRITE, CREATE_ALWAYS),
                    InheritableFile(err, GENERIC_WRITE, CREATE_ALWAYS), event, [&](HANDLE process) {
                      const auto startedAt = std::chrono::steady_clock::now();
                      bool ended = false;
                      while (!(ended = WaitForSingleObject(process, 20) == WAIT_OBJECT_0) &&
                             ProcessorSeconds(process) < processorSeconds &&
                             std::chrono::steady_clock::now() < startedAt + kStartAndRead) {
                      }
                      return ended;
                    });
}

InterruptedRun RunAndInterruptAfter(const std::vector<std::string>& command, std::chrono::microseconds delay,
                                    ConsoleEvent event) {
  return RunAndSend(command, InheritableFile(L"NUL", GENERIC_WRITE, OPEN_EXISTING),
                    InheritableFile(L"NUL", GENERIC_WRITE, OPEN_EXISTING), event, [&](HANDLE process) {
                      const DWORD milliseconds = static_cast<DWORD>((delay.count() + 999) / 1000);
                      return WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
                    });
}

}  // namespace vexlume::test
