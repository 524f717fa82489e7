// What a long fit shows on a terminal: a progress bar on standard error, and a stop on Ctrl-C that
// keeps the best result found so far.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

#include <atomic>
#include <chrono>
#include <string>

#include "io/files.h"

namespace vexlume {

// Draws the fraction done as a bar on standard error, once the work has taken long enough to be
// worth one; Finish clears it.
class ProgressBar {
 public:
  explicit ProgressBar(const ErrorOutput& errors);
  void Show(double fraction);
  void Finish();

 private:
  const ErrorOutput& Errors_;
  std::chrono::steady_clock::time_point Start_;
  int Drawn_ = -1;
};

// While one lives, Ctrl-C (SIGINT) sets Requested() instead of ending the process; a second Ctrl-C
// ends it as usual. A process started with SIGINT ignored (a background job of a shell without job
// control, nohup) keeps ignoring it. A signal handler can only reach a flag of the whole process, so
// there is one, and one watch at a time; the end of the watch restores what SIGINT did before.
// On Windows the watch is a console control handler for Ctrl-C and Ctrl-Break, which runs in a thread
// of its own; a process started with Ctrl-C ignored is never handed the event.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  const std::atomic<bool>& Requested() const;

#ifndef _WIN32
 private:
  struct sigaction Previous_ = {};
#endif
};

}  // namespace vexlume
