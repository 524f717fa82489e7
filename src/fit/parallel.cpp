#include "fit/parallel.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "fit/fitter.h"

namespace vexlume {

unsigned UsableCores() {
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return unsigned(CPU_COUNT(&allowed));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

std::thread StartSystemThread(std::function<void()> work) { return std::thread(std::move(work)); }

WorkerPool::WorkerPool(unsigned threads, const ThreadStarter& start) {
  if (threads == 0) threads = UsableCores();
  workers_.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) {
    try {
      workers_.push_back(start([this, i] { Work(i); }));
    } catch (const std::system_error&) {
      // Under a limit on threads or memory: the workers numbered so far do all the work, as the
      // caller's thread alone would.
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::Drain(std::unique_lock<std::mutex>& lock, unsigned worker) {
  while (next_ < count_) {
    const size_t index = next_++;
    const auto* task = task_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*task)(index, worker);
    } catch (...) {
      // An exception must not end a worker's thread (that ends the process) nor leave the caller's
      // Run while other tasks still use its task: it goes to the caller once none runs.
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      if (!failure_) failure_ = failure;
      // The tasks not yet begun are dropped, and counted as finished.
      finished_ += count_ - next_;
      next_ = count_;
    }
    if (++finished_ == count_) done_.notify_all();
  }
}

void WorkerPool::Work(unsigned worker) {
  unsigned seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    Drain(lock, worker);
  }
}

void WorkerPool::Run(size_t count, const std::function<void(size_t, unsigned)>& task) {
  if (count == 0) return;
  if (workers_.empty() || count == 1) {
    for (size_t i = 0; i < count; ++i) task(i, 0);
    return;
  }
  std::unique_lock lock(mutex_);
  task_ = &task;
  count_ = count, next_ = 0, finished_ = 0;
  ++generation_;
  wake_.notify_all();
  Drain(lock, 0);
  done_.wait(lock, [&] { return finished_ == count_; });
  task_ = nullptr;
  count_ = 0, next_ = 0;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void RunEach(WorkerPool* workers, size_t count, const std::function<void(size_t, unsigned)>& task) {
  if (workers) {
    workers->Run(count, task);
    return;
  }
  for (size_t i = 0; i < count; ++i) task(i, 0);
}

}  // namespace vexlume
