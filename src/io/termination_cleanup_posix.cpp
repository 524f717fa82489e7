#include "io/termination_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace vexlume {
namespace {

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kWholeRunSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

// The temporaries a signal must remove, and what the moves into place need the handler to know.
// The process-wide state that a signal handler reads; nothing else in the programs is global.
struct Registry {
  std::atomic<bool> Used[kMaxRegisteredTemporaries] = {};
  char Names[kMaxRegisteredTemporaries][PATH_MAX] = {};
  // Moves into place under way (HeldSignals), and a signal that came meanwhile.
  std::atomic<int> MovesUnderWay{0};
  std::atomic<int> KeptSignal{0};
  // Registration only, never the handler.
  std::mutex Mutex;
  size_t Registered = 0;
  bool InterruptTaken = false;
};

Registry registry;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free flags");

void RemoveRegisteredTemporaries() {
  for (size_t slot = 0; slot < kMaxRegisteredTemporaries; ++slot)
    if (registry.Used[slot].load(std::memory_order_acquire)) ::unlink(registry.Names[slot]);
}

// Ends the process by `signal` with its default action, as if no handler had been installed.
void EndBySignal(int signal) {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  // Delivered here at the latest, when the signal was blocked in this thread.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

extern "C" void OnTerminatingSignal(int signal) {
  if (registry.MovesUnderWay.load() > 0) {
    // Another thread is moving the outputs into place: it ends the process once they are all moved
    // or all put back.
    registry.KeptSignal.store(signal);
    return;
  }
  RemoveRegisteredTemporaries();
  EndBySignal(signal);
}

bool HasDefaultAction(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

void TakeSignal(int signal) {
  struct sigaction action = {};
  action.sa_handler = OnTerminatingSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int other : kTerminatingSignals) sigaddset(&action.sa_mask, other);
  sigaction(signal, &action, nullptr);
}

sigset_t TerminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kTerminatingSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

void InstallTerminationCleanup() {
  for (const int signal : kWholeRunSignals) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) == 0 && HasDefaultAction(current)) TakeSignal(signal);
  }
}

bool RegisterTemporary(const std::string& name) {
  if (name.size() >= PATH_MAX) return false;
  std::lock_guard<std::mutex> lock(registry.Mutex);
  for (size_t slot = 0; slot < kMaxRegisteredTemporaries; ++slot) {
    if (registry.Used[slot].load(std::memory_order_relaxed)) continue;
    std::memcpy(registry.Names[slot], name.c_str(), name.size() + 1);
    registry.Used[slot].store(true, std::memory_order_release);
    if (registry.Registered++ == 0) {
      struct sigaction current;
      if (sigaction(SIGINT, nullptr, &current) == 0 && HasDefaultAction(current)) {
        TakeSignal(SIGINT);
        registry.InterruptTaken = true;
      }
    }
    return true;
  }
  return false;
}

void ForgetTemporary(const std::string& name) {
  std::lock_guard<std::mutex> lock(registry.Mutex);
  for (size_t slot = 0; slot < kMaxRegisteredTemporaries; ++slot) {
    if (!registry.Used[slot].load(std::memory_order_relaxed) || name != registry.Names[slot]) continue;
    registry.Used[slot].store(false, std::memory_order_release);
    if (--registry.Registered == 0 && registry.InterruptTaken) {
      registry.InterruptTaken = false;
      // Given back only if nobody installed a handler of their own since.
      struct sigaction current;
      if (sigaction(SIGINT, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
          current.sa_handler == OnTerminatingSignal)
        std::signal(SIGINT, SIG_DFL);
    }
    return;
  }
}

BlockedSignals::BlockedSignals() {
  const sigset_t set = TerminatingSignals();
  pthread_sigmask(SIG_BLOCK, &set, &Previous_);
}

BlockedSignals::~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &Previous_, nullptr); }

HeldSignals::HeldSignals() { registry.MovesUnderWay.fetch_add(1); }

HeldSignals::~HeldSignals() {
  if (registry.MovesUnderWay.fetch_sub(1) != 1) return;
  if (const int signal = registry.KeptSignal.exchange(0); signal != 0) {
    RemoveRegisteredTemporaries();
    EndBySignal(signal);
  }
}

}  // namespace vexlume
