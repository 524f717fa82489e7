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
  Workers_.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) {
    try {
      Workers_.push_back(start([this, i] { Work(i); }));
    } catch (const std::system_error&) {
      // Under a limit on threads or memory: the workers numbered so far do all the work, as the
      // caller's thread alone would.
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(Mutex_);
    Stopping_ = true;
  }
  Wake_.notify_all();
  for (std::thread& worker : Workers_) worker.join();
}

void WorkerPool::Drain(std::unique_lock<std::mutex>& lock, unsigned worker) {
  while (Next_ < Count_) {
    const size_t index = Next_++;
    const auto* task = Task_;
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
      if (!Failure_) Failure_ = failure;
      // The tasks not yet begun are dropped, and counted as finished.
      Finished_ += Count_ - Next_;
      Next_ = Count_;
    }
    if (++Finished_ == Count_) Done_.notify_all();
  }
}

void WorkerPool::Work(unsigned worker) {
  unsigned seen = 0;
  std::unique_lock lock(Mutex_);
  for (;;) {
    Wake_.wait(lock, [&] { return Stopping_ || Generation_ != seen; });
    if (Stopping_) return;
    seen = Generation_;
    Drain(lock, worker);
  }
}

void WorkerPool::Run(size_t count, const std::function<void(size_t, unsigned)>& task) {
  if (count == 0) return;
  if (Workers_.empty() || count == 1) {
    for (size_t i = 0; i < count; ++i) task(i, 0);
    return;
  }
  std::unique_lock lock(Mutex_);
  Task_ = &task;
  Count_ = count, Next_ = 0, Finished_ = 0;
  ++Generation_;
  Wake_.notify_all();
  Drain(lock, 0);
  Done_.wait(lock, [&] { return Finished_ == Count_; });
  Task_ = nullptr;
  Count_ = 0, Next_ = 0;
  if (Failure_) std::rethrow_exception(std::exchange(Failure_, nullptr));
}

void RunEach(WorkerPool* workers, size_t count, const std::function<void(size_t, unsigned)>& task) {
  if (workers) {
    workers->Run(count, task);
    return;
  }
  for (size_t i = 0; i < count; ++i) task(i, 0);
}

}  // namespace vexlume
