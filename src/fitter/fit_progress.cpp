#include "fitter/fit_progress.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace vexlume {
namespace {

// A fit quicker than this shows no bar.
constexpr std::chrono::milliseconds kQuietTime{500};
constexpr int kBarWidth = 30;

std::atomic<bool> interruptRequested{false};

#ifdef _WIN32
BOOL WINAPI OnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The first asks the search to stop; a second goes on to the next handler, and so ends the process.
  return !interruptRequested.exchange(true);
}
#else
extern "C" void OnInterrupt(int) { interruptRequested.store(true); }
#endif

}  // namespace

ProgressBar::ProgressBar(const ErrorOutput& errors) : Errors_(errors), Start_(std::chrono::steady_clock::now()) {}

void ProgressBar::Show(double fraction) {
  if (std::chrono::steady_clock::now() - Start_ < kQuietTime) return;
  const int percent = static_cast<int>(fraction * 100 + 0.5);
  if (percent == Drawn_) return;
  Drawn_ = percent;
  const int filled = percent * kBarWidth / 100;
  std::string bar = "\rvexlume-fit: fitting [";
  bar.append(size_t(filled), '#').append(size_t(kBarWidth - filled), '.');
  bar += "] ";
  bar += std::to_string(percent);
  bar += '%';
  Errors_(bar);
}

void ProgressBar::Finish() {
  if (Drawn_ >= 0) {
    // The bar's line blanked, the cursor back at its start.
    std::string blank(kBarWidth + 34, ' ');
    blank.front() = blank.back() = '\r';
    Errors_(blank);
  }
  Drawn_ = -1;
}

#ifdef _WIN32
InterruptWatch::InterruptWatch() {
  interruptRequested.store(false);
  SetConsoleCtrlHandler(OnInterrupt, TRUE);
}

InterruptWatch::~InterruptWatch() { SetConsoleCtrlHandler(OnInterrupt, FALSE); }
#else
InterruptWatch::InterruptWatch() {
  interruptRequested.store(false);
  sigaction(SIGINT, nullptr, &Previous_);
  if (Previous_.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  // The first Ctrl-C asks the search to stop; the handler then gives way, so that a second one ends
  // the process.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

InterruptWatch::~InterruptWatch() { sigaction(SIGINT, &Previous_, nullptr); }
#endif

const std::atomic<bool>& InterruptWatch::Requested() const { return interruptRequested; }

}  // namespace vexlume
