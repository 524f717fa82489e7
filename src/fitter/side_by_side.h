// Many pieces of work done side by side, each on a thread of its own, and taken back one after the
// other in their order: what lets a run of many pictures keep every core busy while it reports and
// writes them exactly as it would one at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>

namespace vexlume {

struct SideBySideSteps {
  // On the calling thread, as piece i starts: pieces start in their order.
  std::function<void(size_t i)> Begin;
  // On the piece's own thread (on the calling thread when the system starts no thread); `cancel` is
  // set when the work should end as soon as it can. What it throws is handed to `finish`.
  std::function<void(size_t i, const std::atomic<bool>& cancel)> Work;
  // On the calling thread, in order: piece i once its work is done and every piece before it is
  // finished; `failure` is what its work threw, or null.
  std::function<void(size_t i, std::exception_ptr failure)> Finish;
  // On the calling thread, once when piece i becomes the next to be finished (`first`), and every
  // so often while its work goes on: for a progress display. May be empty.
  std::function<void(size_t i, bool first)> Waiting;
};

// Does `count` pieces, at most `atOnce` of them worked on at a time. Once `stop` is set no piece
// starts, the pieces being worked on are cancelled, and Run returns when every piece started is
// finished. Every thread has ended when it returns, also when a step of the calling thread throws
// (the pieces then are cancelled and not finished).
void RunSideBySide(size_t count, unsigned atOnce, const std::atomic<bool>& stop, const SideBySideSteps& steps);

}  // namespace vexlume
