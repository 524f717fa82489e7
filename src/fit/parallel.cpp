#include "fit/parallel.h"

#include <algorithm>

namespace vexlume {

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this, i] { Work(i); });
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
    (*task)(index, worker);
    lock.lock();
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
}

void RunEach(WorkerPool* workers, size_t count, const std::function<void(size_t, unsigned)>& task) {
  if (workers) {
    workers->Run(count, task);
    return;
  }
  for (size_t i = 0; i < count; ++i) task(i, 0);
}

}  // namespace vexlume
