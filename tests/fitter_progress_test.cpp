// The fitter's Ctrl-C watch: while it lives, SIGINT is a request to stop, not the end of the process;
// a process that was started with SIGINT ignored keeps ignoring it; afterwards SIGINT does what it did.
// On Windows the same of the console's Ctrl-C.
#include "fitter/fit_progress.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>

#include "support/console_events.h"
#else
#include <signal.h>

#include <csignal>
#endif

namespace vexlume {
namespace {

#ifndef _WIN32
void (*CurrentInterruptHandler())(int) {
  struct sigaction current = {};
  sigaction(SIGINT, nullptr, &current);
  return current.sa_handler;
}
#endif

TEST(InterruptWatch, TurnsCtrlCIntoARequestUnlessItWasIgnored) {
#ifdef _WIN32
  test::TestConsole console;
  ASSERT_TRUE(console.Ready()) << console.Problem();
  struct Case {
    const char* label;
    BOOL ignored;    // Ctrl-C ignored before the watch, as a process started so has it
    bool requested;  // after a Ctrl-C while the watch lives
  };
  const Case cases[] = {{"default", FALSE, true}, {"ignored", TRUE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetConsoleCtrlHandler(nullptr, c.ignored);
    InterruptWatch watch;
    EXPECT_FALSE(watch.Requested().load());
    unsigned long error = 0;
    ASSERT_TRUE(test::SendCtrlC(error)) << "error " << error;
    // The event comes in a thread of its own: taken within the hang guard, or never when ignored,
    // which a second shows.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(c.requested ? 60 : 1);
    while (!watch.Requested().load() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(watch.Requested().load(), c.requested);
  }
  // An ignored Ctrl-C that comes late finds a handler that takes it.
  test::SwallowedCtrlC late;
  SetConsoleCtrlHandler(nullptr, FALSE);
#else
  struct Case {
    const char* Label;
    void (*Before)(int);
    bool Requested;  // after a SIGINT while the watch lives
  };
  const Case cases[] = {{"default", SIG_DFL, true}, {"ignored", SIG_IGN, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    std::signal(SIGINT, c.Before);
    {
      InterruptWatch watch;
      EXPECT_FALSE(watch.Requested().load());
      // Raised only where it cannot end the test.
      if (CurrentInterruptHandler() != SIG_DFL) std::raise(SIGINT);
      EXPECT_EQ(watch.Requested().load(), c.Requested);
    }
    EXPECT_EQ(CurrentInterruptHandler(), c.Before);
  }
  std::signal(SIGINT, SIG_DFL);
#endif
}

}  // namespace
}  // namespace vexlume
