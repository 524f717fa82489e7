// What a signal that ends the process leaves behind: no temporary output file, and never half of a
// set of outputs moved into place.
//
// The temporaries that SystemFileSystem makes are registered in one process-wide table of fixed-size
// C strings, the one piece of global state of the programs: a signal handler can reach nothing else,
// and it may only do what is async-signal-safe (unlink the registered names, restore the default
// action, raise the signal again). The table holds kMaxRegisteredTemporaries names at a time; a
// temporary beyond them is still removed on every ordinary way out, only not by a signal.
//
// Which signals the cleanup handler takes:
// - SIGTERM, SIGHUP and SIGQUIT for the whole run, from InstallTerminationCleanup on, unless the
//   signal is ignored (as nohup leaves SIGHUP) or another handler is installed: those are left alone.
// - SIGINT only while at least one temporary is registered, and only when SIGINT has its default
//   action then: a program with its own Ctrl-C handling (one that keeps the result so far) keeps it,
//   and the cleanup handler gives SIGINT back to its default action when the last temporary is gone.
// The handler removes every registered temporary, restores the signal's default action and raises
// it again, so that the exit status is the signal's.
//
// While HeldSignals lives, the moves into place run with SIGINT, SIGTERM, SIGHUP and SIGQUIT blocked
// in the moving thread; a signal that another thread takes meanwhile is kept until the moves are
// done (or undone), and then ends the process in the same way.
//
// On Windows the console's control events (Ctrl-C, Ctrl-Break, the console closed, logoff and
// shutdown) take the place of the signals. Their handler runs in a thread of its own, so it may lock:
// it waits until no temporary is being created and no move is under way, removes every registered
// temporary and ends the process with STATUS_CONTROL_C_EXIT, as the system's default handler would,
// but without the C runtime's exit code, which would wait for locks held by the threads stopped on
// the way; it keeps the lock so that nothing else is created meanwhile. A program's own handler for
// Ctrl-C, installed later, is asked first.
#pragma once

#ifndef _WIN32
#include <csignal>
#endif
#include <cstddef>
#include <string>

namespace vexlume {

inline constexpr size_t kMaxRegisteredTemporaries = 64;

// Installs the cleanup handler for SIGTERM, SIGHUP and SIGQUIT (see above).
void InstallTerminationCleanup();

// Adds `name` to the names that a terminating signal unlinks; false when the table is full or the
// name too long for it. Call it with the signals held (BlockedSignals), before the file exists, so
// that no signal can come between its creation and its registration.
bool RegisterTemporary(const std::string& name);
// Takes `name` off the table, once it has been moved or removed.
void ForgetTemporary(const std::string& name);

// Blocks the terminating signals in this thread while it lives (on Windows: keeps the console
// events' handler waiting).
class BlockedSignals {
 public:
  BlockedSignals();
  ~BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

#ifndef _WIN32
 private:
  sigset_t Previous_;
#endif
};

// Blocks the terminating signals in this thread and keeps those that other threads take until it
// ends; then a kept signal ends the process after removing the registered temporaries.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  BlockedSignals Blocked_;
};

}  // namespace vexlume
