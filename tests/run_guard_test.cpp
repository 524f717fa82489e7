// The one place where a run's stops and failures become its exit status: an interrupted run returns
// its own status after standard output is flushed, and a flush that fails is still reported.
#include "app/run_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "io/failure.h"

namespace vexlume {
namespace {

// Standard output that counts its flushes, and may fail them as a full disk would.
class CountingConsole final : public Console {
 public:
  bool FailFlush = false;
  int Flushes = 0;
  void WriteLine(std::string_view) override {}
  void Flush() override {
    ++Flushes;
    if (FailFlush) ThrowInOutError(kDiskFull);
  }
};

void ShowNoUsage(Console&) {}

TEST(RunGuarded, TurnsEachEndIntoItsExitStatusAfterFlushing) {
  const ProgramInfo program{"prog", ShowNoUsage, LineEnd::CrLf, NotFoundLine::OnOutput};
  struct Case {
    const char* Label;
    std::function<void()> Body;
    bool FailFlush;
    int ExitStatus;
    std::string Err;  // what standard error starts with; empty: nothing at all
  };
  const Case cases[] = {
      {"a body that returns", [] {}, false, 0, ""},
      {"an orderly stop", [] { throw OrderlyStop(kUsageError, "why"); }, false, kUsageError, "prog: why\r\n"},
      {"a failure", [] { ThrowInOutError(kFileNotFound); }, false, kRunFailed, "Exception EInOutError in module prog"},
      {"an interruption", [] { throw Interrupted{}; }, false, kInterrupted, ""},
      {"an interruption whose flush fails", [] { throw Interrupted{}; }, true, kRunFailed,
       "Exception EInOutError in module prog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    CountingConsole console;
    console.FailFlush = c.FailFlush;
    std::string err;
    EXPECT_EQ(RunGuarded(program, c.Body, "prog", console, [&](std::string_view text) { err += text; }), c.ExitStatus);
    EXPECT_GE(console.Flushes, 1);
    if (c.Err.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(err.starts_with(c.Err)) << err;
    }
  }
}

}  // namespace
}  // namespace vexlume
