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
  std::recursive_mutex quiet;
  std::mutex mutex;
  bool used[kMaxRegisteredTemporaries] = {};
  std::wstring names[kMaxRegisteredTemporaries];
};

Registry registry;

BOOL WINAPI OnConsoleEvent(DWORD) {
  registry.quiet.lock();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (size_t slot = 0; slot < kMaxRegisteredTemporaries; ++slot)
      if (registry.used[slot]) DeleteFileW(registry.names[slot].c_str());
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
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (size_t slot = 0; slot < kMaxRegisteredTemporaries; ++slot) {
    if (registry.used[slot]) continue;
    registry.names[slot] = WideFromUtf8(name);
    registry.used[slot] = true;
    return true;
  }
  return false;
}

void ForgetTemporary(const std::string& name) {
  const std::wstring wide = WideFromUtf8(name);
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (size_t slot = 0; slot < kMaxRegisteredTemporaries; ++slot)
    if (registry.used[slot] && registry.names[slot] == wide) {
      registry.used[slot] = false;
      return;
    }
}

BlockedSignals::BlockedSignals() { registry.quiet.lock(); }

BlockedSignals::~BlockedSignals() { registry.quiet.unlock(); }

HeldSignals::HeldSignals() = default;

HeldSignals::~HeldSignals() = default;

}  // namespace vexlume
