// vexlume-fit as a process: Ctrl-C during a long search writes the best result found so far, as
// valid files, and then ends the program by SIGINT (on Windows with the status 130), so that a shell
// loop around it stops too; threads that the system refuses change nothing.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/failure.h"
#ifdef _WIN32
#include "support/console_events.h"
#endif
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMeadow = VEXLUME_SOURCE_DIR "/examples/meadow.png";

fs::path MakeTestFolder() { return test::NewTestFolder("vexlume-fit-test"); }

// A path as a word of the shell's (or, on Windows, the test support's reading of one).
std::string Quoted(const fs::path& path) {
  std::string word = "'";
  word += path.string();
  word += '\'';
  return word;
}

// The fit of one picture that was interrupted: its message, its report, and files that are whole and
// are what vexlume makes of the picture and map written with them (out-picture.png, out-map.png).
void ExpectTheBestResultSoFar(const fs::path& dir) {
  const std::string err = ReadWholeFile((dir / "err.txt").string());
  EXPECT_NE(err.find("interrupted; writing the best picture found so far"), std::string::npos) << err;
  EXPECT_TRUE(ReadWholeFile((dir / "out.txt").string()).starts_with("Width: 40 bytes\nHeight: 240 lines\n"));
  const RunResult again =
      RunBinary(Quoted(dir / "out-picture.png") + " " + Quoted(dir / "again.mic") + " -c " + Quoted(dir / "out-map.png"));
  ASSERT_EQ(again.ExitStatus, 0) << again.Err;
  for (const char* extension : {".mic", ".col", ".inv"}) {
    const std::string fitted = ReadWholeFile((dir / (std::string("out") + extension)).string());
    EXPECT_FALSE(fitted.empty()) << extension;
    EXPECT_EQ(fitted, ReadWholeFile((dir / (std::string("again") + extension)).string())) << extension;
  }
}

// A run over a.png, b.png and c.png into dir/fitted, interrupted in the first: its files are whole
// (vexlume-view reads them as a set), the second was not begun.
void ExpectOnlyTheFirstPictureFitted(const fs::path& dir) {
  const RunResult view = RunViewBinary(Quoted(dir / "fitted/a.mic") + " " + Quoted(dir / "a-view.png"));
  EXPECT_EQ(view.ExitStatus, 0) << view.Err;
  EXPECT_EQ(ReadWholeFile((dir / "fitted/a.mic").string()).size(), 40u * 240 + 4);
  EXPECT_FALSE(fs::exists(dir / "fitted/b.mic"));
}

// Three copies of the example picture, and the folder for their fits.
void MakeThreePictures(const fs::path& dir) {
  for (const char* name : {"a.png", "b.png", "c.png"})
    fs::copy_file(kMeadow, dir / name);
  fs::create_directory(dir / "fitted");
}

// A run over a.png, b.png and c.png into dir/fitted that fitted all three at once when it was
// interrupted: each is whole and reported in its order, and the interruption is told once.
void ExpectEveryPictureBeingFittedWritten(const fs::path& dir) {
  const std::string err = ReadWholeFile((dir / "err.txt").string());
  const std::string told = "interrupted; writing the best picture found so far";
  EXPECT_NE(err.find(told), std::string::npos) << err;
  EXPECT_EQ(err.find(told), err.rfind(told)) << err;
  const std::string out = ReadWholeFile((dir / "out.txt").string());
  size_t at = 0;
  for (const char* name : {"a", "b", "c"}) {
    SCOPED_TRACE(name);
    const size_t heading = out.find("Picture: " + (dir / name).string() + ".png");
    EXPECT_NE(heading, std::string::npos) << out;
    EXPECT_GE(heading, at) << out;
    at = heading == std::string::npos ? at : heading;
    const fs::path bitmap = dir / "fitted" / (std::string(name) + ".mic");
    const RunResult view = RunViewBinary(Quoted(bitmap) + " " + Quoted(dir / (std::string(name) + "-view.png")));
    EXPECT_EQ(view.ExitStatus, 0) << view.Err;
    EXPECT_EQ(ReadWholeFile(bitmap.string()).size(), 40u * 240 + 4);
  }
}

#ifdef _WIN32
// On Windows the runs are on a console of the test's own, and Ctrl-C and Ctrl-Break come through it.

// Processor time after which a fit with the longest effort is well into its search.
constexpr double kSearching = 1.0;

// The longest search there is, far longer than the wait, of the example picture into dir/out.mic.
std::vector<std::string> LongFitCommand(const fs::path& dir) {
  return {VEXLUME_FIT_BINARY, kMeadow,
          (dir / "out.mic").string(), "--effort", "1000", "--picture", (dir / "out-picture.png").string(), "--map",
          (dir / "out-map.png").string()};
}

void ExpectInterrupted(const InterruptedRun& run) {
  ASSERT_TRUE(run.Started);
  ASSERT_TRUE(run.Sent) << "error " << run.SendError << ", exit status " << run.ExitStatus;
  EXPECT_FALSE(run.TimedOut);
  // What a batch file's "if errorlevel 1" stops at, as a POSIX shell sees 130.
  EXPECT_EQ(run.ExitStatus, kInterrupted);
}

TEST(FitInterrupt, CtrlCWritesTheBestResultSoFarAsValidFilesAndEndsWithStatus130) {
  TestConsole console;
  ASSERT_TRUE(console.Ready()) << console.Problem();
  const fs::path dir = MakeTestFolder();
  ASSERT_FALSE(dir.empty());
  const InterruptedRun run = RunAndInterrupt(LongFitCommand(dir), dir / "out.txt", dir / "err.txt", ConsoleEvent::CtrlC, kSearching);
  ExpectInterrupted(run);
  ExpectTheBestResultSoFar(dir);
  fs::remove_all(dir);
}

TEST(FitInterrupt, CtrlBreakStopsTheSearchAsCtrlCDoes) {
  TestConsole console;
  ASSERT_TRUE(console.Ready()) << console.Problem();
  const fs::path dir = MakeTestFolder();
  ASSERT_FALSE(dir.empty());
  const InterruptedRun run =
      RunAndInterrupt(LongFitCommand(dir), dir / "out.txt", dir / "err.txt", ConsoleEvent::CtrlBreak, kSearching);
  if (run.Started && !run.Sent && run.SendError != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "this system's console sends no Ctrl-Break (GenerateConsoleCtrlEvent fails with error "
                 << run.SendError << ")";
  }
  ExpectInterrupted(run);
  ExpectTheBestResultSoFar(dir);
  fs::remove_all(dir);
}

// A fit of a.png, b.png and c.png into dir/fitted on `threads` threads, met by a Ctrl-C during the search.
InterruptedRun InterruptedFolderRun(const fs::path& dir, const char* threads) {
  MakeThreePictures(dir);
  return RunAndInterrupt({VEXLUME_FIT_BINARY, "--out-dir", (dir / "fitted").string(), (dir / "a.png").string(),
                          (dir / "b.png").string(), (dir / "c.png").string(), "--effort", "1000", "--threads", threads},
                         dir / "out.txt", dir / "err.txt", ConsoleEvent::CtrlC, kSearching);
}

// The program's own loop over its pictures stops after the one it was fitting; with its status a
// batch file's loop around it stops too (cmd.exe, on the same console, takes the Ctrl-C as well).
TEST(FitInterrupt, StopsAnOutDirRunAfterWritingTheCurrentPicture) {
  TestConsole console;
  ASSERT_TRUE(console.Ready()) << console.Problem();
  const fs::path dir = MakeTestFolder();
  ASSERT_FALSE(dir.empty());
  ExpectInterrupted(InterruptedFolderRun(dir, "1"));
  const std::string out = ReadWholeFile((dir / "out.txt").string());
  EXPECT_TRUE(out.starts_with("Picture: ")) << out;
  EXPECT_EQ(out.find("b.png"), std::string::npos) << out;
  ExpectOnlyTheFirstPictureFitted(dir);
  fs::remove_all(dir);
}

// Three pictures fitted at once, on a thread each: Ctrl-C keeps the best of each.
TEST(FitInterrupt, WritesEveryPictureBeingFittedOfAFolderRun) {
  TestConsole console;
  ASSERT_TRUE(console.Ready()) << console.Problem();
  const fs::path dir = MakeTestFolder();
  ASSERT_FALSE(dir.empty());
  ExpectInterrupted(InterruptedFolderRun(dir, "3"));
  ExpectEveryPictureBeingFittedWritten(dir);
  fs::remove_all(dir);
}

TEST(FitInterrupt, StopsAShellLoopAfterWritingTheCurrentPicture) {
  GTEST_SKIP() << "a POSIX shell stops its loop when the program died of SIGINT; the Windows form is "
                  "FitInterrupt.StopsAnOutDirRunAfterWritingTheCurrentPicture";
}

TEST(FitThreads, ThreadsTheSystemRefusesLeaveTheBytesAsTheyAre) {
  GTEST_SKIP() << "the threads are refused through ulimit -s and -v, which Windows does not have";
}

#else
// Whether a vexlume-fit of the process group `group` catches SIGINT: from then on it honours a
// Ctrl-C, as the program sets its watch before it reads the picture.
bool FitInGroupCatchesInterrupt(pid_t group) {
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadWholeFile("/proc/" + pid + "/stat");
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || stat.find("(vexlume-fit)") == std::string::npos) continue;
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string state;
    long parent = 0, processGroup = 0;
    fields >> state >> parent >> processGroup;
    if (processGroup != group) continue;
    std::istringstream status(ReadWholeFile("/proc/" + pid + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigCgt:") && (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0)
        return true;
  }
  return false;
}

// Starts `program` with `arguments` in a process group of its own, as a shell starts a job in the
// foreground (SIGINT with its default action), standard output and error into files of `dir`.
pid_t StartInOwnGroup(const fs::path& dir, const std::vector<std::string>& command) {
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    std::signal(SIGINT, SIG_DFL);
    if (!freopen((dir / "out.txt").c_str(), "w", stdout) || !freopen((dir / "err.txt").c_str(), "w", stderr)) _exit(126);
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (child > 0) setpgid(child, child);
  return child;
}

// Under an emulator the programs run inside it: its process has another name and catches every signal
// from the start, and it cannot start threads of its own under tight limits.
#ifdef VEXLUME_PROGRAMS_EMULATED
constexpr bool kProgramsEmulated = true;
#else
constexpr bool kProgramsEmulated = false;
#endif

// Ctrl-C as a terminal sends it, to the whole group, once its vexlume-fit honours it and has searched
// for a moment (under an emulator, whose process tells nothing of it: after a while long enough to
// start and read the picture); then the group's leader's wait status. A group that outlives the hang
// guard is killed and the status is that of the kill.
int InterruptAndWait(pid_t group) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  int status = 0;
  if (kProgramsEmulated) {
    const auto started = std::chrono::steady_clock::now();
    while (waitpid(group, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < started + 10s)
      std::this_thread::sleep_for(20ms);
  } else {
    while (!FitInGroupCatchesInterrupt(group) && waitpid(group, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(500ms);
  kill(-group, SIGINT);
  while (waitpid(group, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-group, SIGKILL);
      waitpid(group, &status, 0);
      ADD_FAILURE() << "the run did not end within the hang guard";
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  return status;
}

bool EndedByInterrupt(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGINT; }

TEST(FitInterrupt, WritesTheBestResultSoFarAsValidFilesAndEndsBySigint) {
  const fs::path dir = MakeTestFolder();
  ASSERT_FALSE(dir.empty());
  const std::string picture = kMeadow;
  // The longest search there is, far longer than the wait.
  const std::string out = (dir / "out").string();
  const pid_t child = StartInOwnGroup(dir, {VEXLUME_FIT_BINARY, picture, out + ".mic", "--effort", "1000", "--picture",
                                            out + "-picture.png", "--map", out + "-map.png"});
  ASSERT_GT(child, 0);
  const int status = InterruptAndWait(child);
  // What a shell shows as the exit status 130.
  EXPECT_TRUE(EndedByInterrupt(status)) << status;
  ExpectTheBestResultSoFar(dir);
  fs::remove_all(dir);
}

// bash goes on with a loop when a program that got the Ctrl-C exits with a status, even 130, and
// stops it only when the program died of the signal.
TEST(FitInterrupt, StopsAShellLoopAfterWritingTheCurrentPicture) {
  const fs::path dir = MakeTestFolder();
  ASSERT_FALSE(dir.empty());
  MakeThreePictures(dir);
  // for f in a b c; do 'FIT' 'DIR/'"$f".png --effort 1000 --out-dir 'DIR/fitted'; done; echo after
  const std::string folder = dir.string() + "/";
  std::string loop = "for f in a b c; do '";
  loop.append(VEXLUME_FIT_BINARY).append("' '").append(folder).append("'\"$f\".png --effort 1000 --out-dir '");
  loop.append(folder).append("fitted'; done; echo after");
  const pid_t shell = StartInOwnGroup(dir, {"bash", "-c", loop});
  ASSERT_GT(shell, 0);
  const int status = InterruptAndWait(shell);
  EXPECT_TRUE(EndedByInterrupt(status)) << status;
  EXPECT_EQ(ReadWholeFile((dir / "out.txt").string()).find("after"), std::string::npos);
  ExpectOnlyTheFirstPictureFitted(dir);
  fs::remove_all(dir);
}

// Three pictures fitted at once, on a thread each: Ctrl-C keeps the best of each, whole, reported in
// their order and told once, and the run ends by SIGINT.
TEST(FitInterrupt, WritesEveryPictureBeingFittedOfAFolderRun) {
  const fs::path dir = MakeTestFolder();
  ASSERT_FALSE(dir.empty());
  MakeThreePictures(dir);
  const pid_t child = StartInOwnGroup(dir, {VEXLUME_FIT_BINARY, "--out-dir", (dir / "fitted").string(), "--effort",
                                            "1000", "--threads", "3", (dir / "a.png").string(),
                                            (dir / "b.png").string(), (dir / "c.png").string()});
  ASSERT_GT(child, 0);
  EXPECT_TRUE(EndedByInterrupt(InterruptAndWait(child)));
  ExpectEveryPictureBeingFittedWritten(dir);
  fs::remove_all(dir);
}

// AddressSanitizer reserves terabytes for its shadow memory, which no limit on the address space
// leaves it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitsWork = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimitsWork = false;
#else
constexpr bool kAddressSpaceLimitsWork = true;
#endif
#else
constexpr bool kAddressSpaceLimitsWork = true;
#endif

// A thread's stack is as large as the limit on the main one (ulimit -s). Stacks of 18 TiB: not even
// sixteen fit in the 128 TiB of a process's addresses, and none where the system will not promise
// that much memory. Stacks of 400 MB in 1 GB of address space (ulimit -v): room for one at most.
// Whatever the system starts, the fit goes on with the threads it has, to the same bytes as on one.
// An address space too small for the fit itself ends the run with its report.
TEST(FitThreads, ThreadsTheSystemRefusesLeaveTheBytesAsTheyAre) {
  if (kProgramsEmulated) GTEST_SKIP() << "the emulator itself aborts when the system refuses it a thread";
  const fs::path dir = MakeTestFolder();
  ASSERT_FALSE(dir.empty());
  const std::string picture = kMeadow;
  auto fit = [&](const std::string& name, const std::string& threads, const std::string& limits) {
    const RunResult run = RunFitBinary("'" + picture + "' '" + (dir / name).string() + "' --lines 64 --threads " + threads, limits);
    EXPECT_EQ(run.ExitStatus, 0) << limits << "\n" << run.Err;
    EXPECT_EQ(run.Err, "") << limits;
    std::string files;
    for (const char* extension : {".mic", ".col", ".inv"})
      files += ReadWholeFile((dir / fs::path(name).replace_extension(extension)).string());
    return std::make_pair(run.Out, files);
  };
  const auto alone = fit("alone.mic", "1", "");
  ASSERT_FALSE(alone.second.empty());
  std::vector<std::string> limits = {"ulimit -s 20000000000;"};
  if (kAddressSpaceLimitsWork) limits.push_back("ulimit -v 1000000; ulimit -s 400000;");
  for (const std::string& limit : limits) {
    SCOPED_TRACE(limit);
    const auto limited = fit("limited.mic", "16", limit);
    EXPECT_EQ(limited.first, alone.first);
    EXPECT_TRUE(limited.second == alone.second) << "the files differ from those of one thread";
  }
  // Tighter limits leave some threads started and too little memory for the fit itself, on any of
  // them: the run then ends with its report, never killed by an exception that no one catches.
  if (kAddressSpaceLimitsWork) {
    for (const char* limit : {"ulimit -v 30000;", "ulimit -v 60000;", "ulimit -v 80000;", "ulimit -v 100000;"}) {
      SCOPED_TRACE(limit);
      const RunResult run = RunFitBinary("'" + picture + "' '" + (dir / "tight.mic").string() + "' --threads 16", limit);
      if (run.ExitStatus == 0) continue;
      // Under the tightest limits the loader cannot map the picture libraries: the program never
      // starts, which is not the program's to answer.
      if (run.ExitStatus == 127 && run.Err.find("error while loading shared libraries") != std::string::npos) continue;
      EXPECT_EQ(run.ExitStatus, 1);
      EXPECT_TRUE(run.Err.starts_with("Exception EOutOfMemory in module vexlume-fit")) << run.Err;
    }
  }
  fs::remove_all(dir);
}

#endif

}  // namespace
}  // namespace vexlume::test
