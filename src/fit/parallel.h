// Work spread over threads in a way that cannot change results: every task writes only its own
// data, so which thread runs it does not matter, and the caller combines results in task order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vexlume {

// Starts a thread that runs `work`; throws std::system_error when the system cannot start one (as
// std::thread does when pthread_create fails: too many threads or processes, no room for a stack).
using ThreadStarter = std::function<std::thread(std::function<void()> work)>;

// The system's threads.
std::thread StartSystemThread(std::function<void()> work);

class WorkerPool {
 public:
  // `threads` 0: as many as the machine has cores. The pool asks `start` for the threads beside the
  // caller's; when one cannot be started it goes on with those it has, which gives the same results.
  explicit WorkerPool(unsigned threads, const ThreadStarter& start = StartSystemThread);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned Threads() const { return unsigned(Workers_.size()) + 1; }
  // Runs task(i, worker) for i in [0, count), the calling thread taking part (as worker 0; workers
  // are numbered below Threads(), for per-thread scratch); returns when all are done. Tasks begin in
  // the order of i, so a task may wait for one of lower i without waiting for ever. When a task
  // throws (std::bad_alloc, a Failure), the tasks not yet begun are dropped and Run throws the first
  // such exception on the calling thread once no task runs.
  void Run(size_t count, const std::function<void(size_t, unsigned)>& task);

 private:
  void Work(unsigned worker);
  void Drain(std::unique_lock<std::mutex>& lock, unsigned worker);

  std::vector<std::thread> Workers_;
  std::mutex Mutex_;
  std::condition_variable Wake_, Done_;
  const std::function<void(size_t, unsigned)>* Task_ = nullptr;
  size_t Count_ = 0, Next_ = 0, Finished_ = 0;
  std::exception_ptr Failure_;
  unsigned Generation_ = 0;
  bool Stopping_ = false;
};

// task(i, worker) for i in [0, count): on `workers` if given, otherwise here, in order, as worker 0.
void RunEach(WorkerPool* workers, size_t count, const std::function<void(size_t, unsigned)>& task);

}  // namespace vexlume
