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
  SideBySide(size_t count, const SideBySideSteps& steps) : Steps_(steps), Pieces_(count) {}
  ~SideBySide() {
    Cancel_.store(true);
    for (Piece& piece : Pieces_)
      if (piece.Thread.joinable()) piece.Thread.join();
  }
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  void Run(unsigned atOnce, const std::atomic<bool>& stop);

 private:
  struct Piece {
    std::thread Thread;
    bool Done = false;
    std::exception_ptr Failure;
  };

  void Work(size_t i);
  void Start(size_t i, unsigned& atOnce);

  const SideBySideSteps& Steps_;
  std::vector<Piece> Pieces_;
  std::atomic<bool> Cancel_{false};
  std::mutex Mutex_;
  std::condition_variable Changed_;
  unsigned Running_ = 0;
};

void SideBySide::Work(size_t i) {
  std::exception_ptr failure;
  try {
    Steps_.Work(i, Cancel_);
  } catch (...) {
    failure = std::current_exception();
  }
  std::lock_guard lock(Mutex_);
  Pieces_[i].Failure = failure;
  Pieces_[i].Done = true;
  --Running_;
  Changed_.notify_all();
}

void SideBySide::Start(size_t i, unsigned& atOnce) {
  Steps_.Begin(i);
  {
    std::lock_guard lock(Mutex_);
    ++Running_;
  }
  try {
    Pieces_[i].Thread = std::thread([this, i] { Work(i); });
  } catch (const std::system_error&) {
    // Under a limit on threads or memory: this piece is worked here, and no more start at once than
    // the threads there are.
    Work(i);
    std::lock_guard lock(Mutex_);
    atOnce = std::max(1u, Running_);
  }
}

void SideBySide::Run(unsigned atOnce, const std::atomic<bool>& stop) {
  atOnce = std::max(1u, atOnce);
  const size_t count = Pieces_.size();
  size_t started = 0;
  for (size_t next = 0; next < count; ++next) {
    bool first = true;
    for (;;) {
      for (;;) {
        if (stop.load()) Cancel_.store(true);
        if (started == count || Cancel_.load() || started - next >= kStartedPerSlot * atOnce) break;
        {
          std::lock_guard lock(Mutex_);
          if (Running_ >= atOnce) break;
        }
        Start(started++, atOnce);
      }
      if (next == started) return;  // stopped: no more pieces begin
      if (Steps_.Waiting) {
        bool done = false;
        {
          std::lock_guard lock(Mutex_);
          done = Pieces_[next].Done;
        }
        if (first || !done) Steps_.Waiting(next, first);
        first = false;
        if (done) break;
      }
      if (stop.load()) Cancel_.store(true);
      std::unique_lock lock(Mutex_);
      const bool room = started < count && !Cancel_.load() && started - next < kStartedPerSlot * atOnce;
      Changed_.wait_for(lock, kLookAgain, [&] { return Pieces_[next].Done || (room && Running_ < atOnce); });
      if (Pieces_[next].Done) break;
    }
    if (Pieces_[next].Thread.joinable()) Pieces_[next].Thread.join();
    Steps_.Finish(next, Pieces_[next].Failure);
    Pieces_[next].Failure = nullptr;
  }
}

}  // namespace

void RunSideBySide(size_t count, unsigned atOnce, const std::atomic<bool>& stop, const SideBySideSteps& steps) {
  SideBySide(count, steps).Run(atOnce, stop);
}

}  // namespace vexlume
