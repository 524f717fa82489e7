// The pieces of a run worked on side by side: taken back in their order whatever order their work
// ends in, never more at once than allowed, none begun after a stop while those begun are cancelled
// and finished, a failing piece handed on in its place; and the room that bounds the pixels of the
// pictures being read at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fitter/reading_room.h"
#include "fitter/side_by_side.h"

namespace vexlume::test {
namespace {

using namespace std::chrono_literals;

// Waits until `done` says so, for at most the hang guard's time; whether it came.
template <typename Condition>
bool WaitFor(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A step of the calling thread: 'b' for begin or 'f' for finish, and its piece.
using Call = std::pair<char, size_t>;
using Calls = std::vector<Call>;

TEST(SideBySide, FinishesInOrderThoughTheWorkEndsTheOtherWayRound) {
  constexpr size_t kCount = 4;
  const std::atomic<bool> stop{false};
  std::atomic<int> ended[kCount] = {};
  std::atomic<bool> workedElsewhere[kCount] = {};
  Calls calls;
  const std::thread::id caller = std::this_thread::get_id();
  SideBySideSteps steps;
  steps.Begin = [&](size_t i) { calls.push_back({'b', i}); };
  steps.Work = [&](size_t i, const std::atomic<bool>&) {
    // Each piece ends only after the one behind it: the last ends first.
    if (i + 1 < kCount) {
      EXPECT_TRUE(WaitFor([&] { return ended[i + 1].load() != 0; })) << i;
    }
    workedElsewhere[i].store(std::this_thread::get_id() != caller);
    ended[i].store(1);
  };
  steps.Finish = [&](size_t i, std::exception_ptr failure) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_FALSE(failure);
    calls.push_back({'f', i});
  };
  RunSideBySide(kCount, kCount, stop, steps);
  EXPECT_EQ(calls, (Calls{{'b', 0}, {'b', 1}, {'b', 2}, {'b', 3}, {'f', 0}, {'f', 1}, {'f', 2}, {'f', 3}}));
  for (size_t i = 0; i < kCount; ++i) EXPECT_TRUE(workedElsewhere[i].load()) << i;
}

TEST(SideBySide, WorksAsManyAtOnceAsAllowedAndNoMore) {
  for (const unsigned atOnce : {1u, 3u}) {
    SCOPED_TRACE(atOnce);
    const std::atomic<bool> stop{false};
    std::atomic<unsigned> running{0}, most{0};
    size_t finished = 0;
    SideBySideSteps steps;
    steps.Begin = [](size_t) {};
    // Each piece stays until as many as allowed have been at work together, then a moment more.
    steps.Work = [&](size_t, const std::atomic<bool>&) {
      const unsigned now = running.fetch_add(1) + 1;
      for (unsigned seen = most.load(); seen < now && !most.compare_exchange_weak(seen, now);) {
      }
      EXPECT_TRUE(WaitFor([&] { return most.load() >= atOnce; }));
      std::this_thread::sleep_for(10ms);
      running.fetch_sub(1);
    };
    steps.Finish = [&](size_t i, std::exception_ptr) { EXPECT_EQ(i, finished++); };
    RunSideBySide(9, atOnce, stop, steps);
    EXPECT_EQ(finished, 9u);
    EXPECT_EQ(most.load(), atOnce);
  }
}

TEST(SideBySide, AStopBeginsNoMoreAndCancelsAndFinishesThoseBegun) {
  std::atomic<bool> stop{false};
  Calls calls;
  SideBySideSteps steps;
  steps.Begin = [&](size_t i) {
    calls.push_back({'b', i});
    if (i == 1) stop.store(true);
  };
  // Without the cancel these would run to the hang guard.
  steps.Work = [&](size_t, const std::atomic<bool>& cancel) { EXPECT_TRUE(WaitFor([&] { return cancel.load(); })); };
  steps.Finish = [&](size_t i, std::exception_ptr) { calls.push_back({'f', i}); };
  RunSideBySide(5, 4, stop, steps);
  EXPECT_EQ(calls, (Calls{{'b', 0}, {'b', 1}, {'f', 0}, {'f', 1}}));
}

TEST(SideBySide, AFailingPieceIsHandedOnInItsPlaceAndTheOthersGoOn) {
  const std::atomic<bool> stop{false};
  std::vector<std::string> finished;
  SideBySideSteps steps;
  steps.Begin = [](size_t) {};
  steps.Work = [](size_t i, const std::atomic<bool>&) {
    if (i == 1) throw std::runtime_error("piece 1");
  };
  steps.Finish = [&](size_t i, std::exception_ptr failure) {
    std::string what = std::to_string(i);
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::runtime_error& error) {
        what += std::string(" ") + error.what();
      }
    }
    finished.push_back(what);
  };
  RunSideBySide(3, 2, stop, steps);
  EXPECT_EQ(finished, (std::vector<std::string>{"0", "1 piece 1", "2"}));
}

// A step of the calling thread that throws leaves no thread running (one left would end the
// process): the pieces at work are cancelled and waited for.
TEST(SideBySide, AFailureOfTheCallingThreadCancelsThePiecesAtWorkAndWaitsForThem) {
  const std::atomic<bool> stop{false};
  std::atomic<int> cancelled{0};
  SideBySideSteps steps;
  steps.Begin = [](size_t) {};
  steps.Work = [&](size_t i, const std::atomic<bool>& cancel) {
    if (i == 0) return;
    EXPECT_TRUE(WaitFor([&] { return cancel.load(); }));
    cancelled.fetch_add(1);
  };
  steps.Finish = [](size_t, std::exception_ptr) { throw std::runtime_error("no room on the disk"); };
  EXPECT_THROW(RunSideBySide(4, 4, stop, steps), std::runtime_error);
  EXPECT_EQ(cancelled.load(), 3);
}

// Each reader holds its pixels until it leaves; `entered` counts those inside.
TEST(ReadingRoom, PicturesWaitForRoomAndOneLargerThanAllOfItIsReadAlone) {
  struct Case {
    uint64_t First, Second;
    bool Together;  // whether the second gets in while the first is inside
  };
  const Case cases[] = {
      {40, 60, true},    // together exactly the limit
      {60, 41, false},   // one pixel too many
      {1, 150, false},   // larger than the limit: alone
      {150, 1, false},   // and nothing beside it
      {0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + " then " + std::to_string(c.Second));
    ReadingRoom room(100);
    room.Enter(c.First);
    std::atomic<bool> in{false};
    std::thread second([&] {
      room.Enter(c.Second);
      in.store(true);
      room.Leave(c.Second);
    });
    if (c.Together) {
      EXPECT_TRUE(WaitFor([&] { return in.load(); }));
    } else {
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(in.load());
    }
    room.Leave(c.First);
    second.join();
    EXPECT_TRUE(in.load());
  }
}

// A sink of no interest: what the room's sink passes on.
class CountingSink final : public RgbRowSink {
 public:
  unsigned EighthsWanted(uint32_t, uint32_t) override { return 8; }
  void Begin(uint32_t width, uint32_t) override { Width = width; }
  void Row(uint32_t, const uint8_t*) override { ++Rows; }
  unsigned Rows = 0;
  uint32_t Width = 0;
};

// The picture's pixels are taken when its size is first told, before any row, and given back when
// its reading ends, failed or not.
TEST(ReadingRoom, APictureHoldsItsPixelsFromItsSizeToTheEndOfItsReading) {
  ReadingRoom room(100);
  CountingSink sink;
  std::atomic<bool> in{false};
  std::thread other;
  {
    SinkInRoom reading(sink, room);
    EXPECT_EQ(reading.EighthsWanted(10, 8), 8u);
    reading.Begin(5, 4);  // delivered scaled down: still the stored size's pixels
    const uint8_t row[15] = {};
    reading.Row(0, row);
    other = std::thread([&] {
      room.Enter(21);
      in.store(true);
      room.Leave(21);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(in.load());
  }
  EXPECT_TRUE(WaitFor([&] { return in.load(); }));
  other.join();
  EXPECT_EQ(sink.Rows, 1u);
  EXPECT_EQ(sink.Width, 5u);
}

}  // namespace
}  // namespace vexlume::test
