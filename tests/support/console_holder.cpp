// Keeps a console in being for the test that made it (support/console_events.h): a process can
// attach only to a console that another process is on. It ignores Ctrl-C, which the tests send to
// the whole console, and ends with the test whose process id it is given.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  SetConsoleCtrlHandler(nullptr, TRUE);
  const HANDLE test = argc > 1 ? OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)))
                               : nullptr;
  if (test != nullptr) {
    WaitForSingleObject(test, INFINITE);
  } else {
    // Without a test to wait for, a minute: long enough for any test, and no process left for good.
    Sleep(60000);
  }
  return 0;
}
