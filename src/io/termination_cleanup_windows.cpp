// The cleanup of temporaries on the console's control events, Windows' counterpart of the
// terminating signals (io/termination_cleanup.h).
#include <windows.h>

#include <mutex>
#include <string>

#include "io/termination_cleanup.h"
#include "io/wide_text.h"

namespace vexlume {
namespace {

// The temporaries an event must remove: the one piece of process-wide state, as the handler can
// reach nothing else.
struct Registry {
  // Held while a temporary is created and registered and while the outputs are moved; the handler
  // takes it and never gives it back, as the process ends.
  std::recursive_mutex Quiet;
  std::mutex Mutex;
  bool Used[kMaxRegisteredTemporaries] = {};
  std::wstring Names[kMaxRegisteredTemporaries];
};

Registry registry;

BOOL WINAPI OnConsoleEvent(DWORD) {
  registry.Quiet.lock();
  {
    std::lock_guard<std::mutex> lock(registry.Mutex);
    for (size_t slot = 0; slot < kMaxRegisteredTemporaries; ++slot)
      if (registry.Used[slot]) DeleteFileW(registry.Names[slot].c_str());
  }
  // Ended here, with the status the system's own handler gives, rather than by that handler: its
  // ExitProcess stops the other threads wherever they are and then runs the C runtime's exit code,
  // which waits for ever for a lock (the heap's, a stream's) that a stopped thread held.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

void InstallTerminationCleanup() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool RegisterTemporary(const std::string& name) {
  std::lock_guard<std::mutex> lock(registry.Mutex);
  for (size_t slot = 0; slot < kMaxRegisteredTemporaries; ++slot) {
    if (registry.Used[slot]) continue;
    registry.Names[slot] = WideFromUtf8(name);
    registry.Used[slot] = true;
    return true;
  }
  return false;
}

void ForgetTemporary(const std::string& name) {
  const std::wstring wide = WideFromUtf8(name);
  std::lock_guard<std::mutex> lock(registry.Mutex);
  for (size_t slot = 0; slot < kMaxRegisteredTemporaries; ++slot)
    if (registry.Used[slot] && registry.Names[slot] == wide) {
      registry.Used[slot] = false;
      return;
    }
}

BlockedSignals::BlockedSignals() { registry.Quiet.lock(); }

BlockedSignals::~BlockedSignals() { registry.Quiet.unlock(); }

HeldSignals::HeldSignals() = default;

HeldSignals::~HeldSignals() = default;

}  // namespace vexlume
