#include "fitter/side_by_side.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vexlume {
namespace {

// How often the calling thread looks at the stop and draws the progress while it waits.
constexpr std::chrono::milliseconds kLookAgain{50};
// Pieces done wait for those before them to be finished: at most this many times `atOnce` pieces
// are started and not yet finished, so that one long piece cannot make all the others pile up.
constexpr size_t kStartedPerSlot = 4;

class SideBySide {
 public:
  SideBySide(size_t count, const SideBySideSteps& steps) : steps_(steps), pieces_(count) {}
  ~SideBySide() {
    cancel_.store(true);
    for (Piece& piece : pieces_)
      if (piece.thread.joinable()) piece.thread.join();
  }
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  void Run(unsigned atOnce, const std::atomic<bool>& stop);

 private:
  struct Piece {
    std::thread thread;
    bool done = false;
    std::exception_ptr failure;
  };

  void Work(size_t i);
  void Start(size_t i, unsigned& atOnce);

  const SideBySideSteps& steps_;
  std::vector<Piece> pieces_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned running_ = 0;
};

void SideBySide::Work(size_t i) {
  std::exception_ptr failure;
  try {
    steps_.work(i, cancel_);
  } catch (...) {
    failure = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  pieces_[i].failure = failure;
  pieces_[i].done = true;
  --running_;
  changed_.notify_all();
}

void SideBySide::Start(size_t i, unsigned& atOnce) {
  steps_.begin(i);
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  try {
    pieces_[i].thread = std::thread([this, i] { Work(i); });
  } catch (const std::system_error&) {
    // Under a limit on threads or memory: this piece is worked here, and no more start at once than
    // the threads there are.
    Work(i);
    std::lock_guard lock(mutex_);
    atOnce = std::max(1u, running_);
  }
}

void SideBySide::Run(unsigned atOnce, const std::atomic<bool>& stop) {
  atOnce = std::max(1u, atOnce);
  const size_t count = pieces_.size();
  size_t started = 0;
  for (size_t next = 0; next < count; ++next) {
    bool first = true;
    for (;;) {
      for (;;) {
        if (stop.load()) cancel_.store(true);
        if (started == count || cancel_.load() || started - next >= kStartedPerSlot * atOnce) break;
        {
          std::lock_guard lock(mutex_);
          if (running_ >= atOnce) break;
        }
        Start(started++, atOnce);
      }
      if (next == started) return;  // stopped: no more pieces begin
      if (steps_.waiting) {
        bool done = false;
        {
          std::lock_guard lock(mutex_);
          done = pieces_[next].done;
        }
        if (first || !done) steps_.waiting(next, first);
        first = false;
        if (done) break;
      }
      if (stop.load()) cancel_.store(true);
      std::unique_lock lock(mutex_);
      const bool room = started < count && !cancel_.load() && started - next < kStartedPerSlot * atOnce;
      changed_.wait_for(lock, kLookAgain, [&] { return pieces_[next].done || (room && running_ < atOnce); });
      if (pieces_[next].done) break;
    }
    if (pieces_[next].thread.joinable()) pieces_[next].thread.join();
    steps_.finish(next, pieces_[next].failure);
    pieces_[next].failure = nullptr;
  }
}

}  // namespace

void RunSideBySide(size_t count, unsigned atOnce, const std::atomic<bool>& stop, const SideBySideSteps& steps) {
  SideBySide(count, steps).Run(atOnce, stop);
}

}  // namespace vexlume
