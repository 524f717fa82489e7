// The worker pool where the system refuses threads: it goes on with those it could start, and every
// task still runs once, on a worker the pool counts; where a task throws, the caller gets it; tasks
// begin in their order, so one may wait for an earlier one.
#include "fit/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vexlume {
namespace {

// Starts `allowed` threads, then fails as pthread_create does when a limit is reached.
ThreadStarter StarterAllowing(unsigned allowed, unsigned& asked) {
  return [allowed, &asked](std::function<void()> work) {
    if (asked++ >= allowed) throw std::system_error(EAGAIN, std::generic_category(), "thread creation failed");
    return std::thread(std::move(work));
  };
}

TEST(WorkerPool, GoesOnWithTheThreadsItCouldStart) {
  struct Case {
    unsigned Requested, Allowed, Threads;
  };
  const Case cases[] = {
      {8, 0, 1},    // no thread at all: the caller's does the work
      {8, 3, 4},    // three beside the caller's
      {4, 100, 4},  // no limit met
      {1, 0, 1},    // none asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Requested << " requested, " << c.Allowed << " allowed");
    unsigned asked = 0;
    WorkerPool pool(c.Requested, StarterAllowing(c.Allowed, asked));
    EXPECT_EQ(pool.Threads(), c.Threads);
    // Once refused, the pool asks no more.
    EXPECT_EQ(asked, std::min(c.Requested - 1, c.Allowed + 1));
    for (size_t count : {size_t{1}, size_t{2}, size_t{1000}}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> workerInRange{true};
      pool.Run(count, [&](size_t i, unsigned worker) {
        runs[i]++;
        if (worker >= pool.Threads()) workerInRange = false;
      });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i << " of " << count;
      EXPECT_TRUE(workerInRange.load());
    }
  }
}

// A task that runs out of memory on any thread, the caller's too: the caller gets the exception, once
// no task runs any more, and the pool works on.
TEST(WorkerPool, HandsATasksExceptionToTheCallerOnceNoTaskRuns) {
  for (unsigned threads : {1u, 2u, 6u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    WorkerPool pool(threads);
    std::atomic<int> running{0}, runningAtTheEnd{-1};
    EXPECT_THROW(
        {
          try {
            pool.Run(5000, [&](size_t i, unsigned) {
              running++;
              if (i % 97 == 13) {
                running--;
                throw std::bad_alloc();
              }
              std::this_thread::yield();
              running--;
            });
          } catch (...) {
            runningAtTheEnd = running.load();
            throw;
          }
        },
        std::bad_alloc);
    EXPECT_EQ(runningAtTheEnd.load(), 0);
    std::atomic<size_t> sum{0};
    pool.Run(100, [&](size_t i, unsigned) { sum += i; });
    EXPECT_EQ(sum.load(), 4950u);
  }
}

// Each task waits for the one before it to finish: that ends only when the tasks are handed out in
// their order, however many threads share them (a pool that began a later one first would leave
// every thread waiting).
TEST(WorkerPool, BeginsTheTasksInTheirOrder) {
  for (unsigned threads : {1u, 2u, 6u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    WorkerPool pool(threads);
    constexpr size_t kCount = 200;
    std::vector<std::atomic<bool>> done(kCount);
    std::atomic<bool> stuck{false};
    // Only a guard against hanging the suite: the chain takes far less.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pool.Run(kCount, [&](size_t i, unsigned) {
      while (i > 0 && !done[i - 1].load() && !stuck.load()) {
        if (std::chrono::steady_clock::now() > deadline) stuck = true;
        std::this_thread::yield();
      }
      done[i] = true;
    });
    EXPECT_FALSE(stuck.load());
  }
}

}  // namespace
}  // namespace vexlume
