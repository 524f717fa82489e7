// The built programs and their outputs on the real file system: folders checked before any work,
// devices and FIFOs as outputs, signals during the moves into place, and two runs writing the same
// names at once.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "io/staged_outputs.h"
#include "io/termination_cleanup.h"
#include "support/image_fixtures.h"
#include "support/memory_files.h"
#include "support/run_harness.h"
#ifdef _WIN32
#include "support/console_events.h"
#endif

namespace vexlume::test {
namespace {

namespace fs = std::filesystem;

class OutputSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir_ = test::NewTestFolder("vexlume-safety");
    ASSERT_FALSE(Dir_.empty());
    // Two pictures that give different files of the same sizes.
    Bytes a(128 * 240), b(128 * 240);
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = static_cast<uint8_t>((i + i / 128) % 4);
      b[i] = static_cast<uint8_t>((i * 3 + i / 256) % 4);
    }
    Write("a.bmp", PlainBmp(128, 240, 8, DistinctPalette(4), a));
    Write("b.bmp", PlainBmp(128, 240, 8, DistinctPalette(4), b));
  }
  void TearDown() override {
    fs::permissions(Dir_, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::directory_iterator(Dir_))
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(Dir_);
  }

  std::string Path(const std::string& name) const { return (Dir_ / name).string(); }
  std::string In(const std::string& name) const {
    const std::string path = Path(name);
    return "'" + path + "'";
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Read(const std::string& name) const { return ReadWholeFile(Path(name)); }

  // The .mic, .col and .inv files under `stem`.
  std::vector<std::string> SetOf(const std::string& stem) const {
    return {Read(stem + ".mic"), Read(stem + ".col"), Read(stem + ".inv")};
  }
  // The hidden files of the folder: temporaries and backups that a run left behind.
  std::vector<std::string> Hidden() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir_))
      if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path Dir_;
};

// --- The output's folder is checked before the picture is read ---

TEST_F(OutputSafety, EachProgramChecksTheOutputFolderBeforeReadingAnything) {
  // Inputs that would fail at once if they were read: the failure shown must be the folder's.
  Write("bad.bmp", {'B', 'M', 1, 2, 3});
  std::ofstream(Dir_ / "afile") << "a file where a folder should be";
  fs::create_directory(Dir_ / "ro");
  fs::permissions(Dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
#ifdef _WIN32
  // A folder's read-only flag does not keep files out of it.
  const bool rootWritesAnyway = true;
#else
  const bool rootWritesAnyway = geteuid() == 0;
#endif
  struct Folder {
    std::string Name;
    std::string Fails;
  };
  const Folder folders[] = {
      {"none", "Invalid filename: \"" + Path("none/out") + "\" (the folder of the %s, \"" + Path("none") +
                   "\", does not exist)"},
      {"afile", "Invalid filename: \"" + Path("afile/out") + "\" (the folder of the %s, \"" + Path("afile") +
                    "\", is not a folder)"},
      {"ro", "File access denied: \"" + Path("ro/out") + "\" (the folder of the %s, \"" + Path("ro") +
                 "\", is not writable)"},
  };
  for (const Folder& folder : folders) {
    if (folder.Name == "ro" && rootWritesAnyway) continue;
    auto expected = [&](const std::string& role, const std::string& extension) {
      std::string text = folder.Fails;
      text.replace(text.find("%s"), 2, role);
      text.insert(text.find("\" ("), extension);
      return text;
    };
    const std::string out = In(folder.Name + "/out");
    struct Run {
      RunResult Result;
      std::string Says;
    };
    const Run runs[] = {
        {RunBinary(In("bad.bmp") + " " + out.substr(0, out.size() - 1) + ".mic'"), expected("bitmap file", ".mic")},
        {RunFitBinary(In("bad.bmp") + " " + out.substr(0, out.size() - 1) + ".mic'"), expected("bitmap file", ".mic")},
        {RunViewBinary(In("missing.mic") + " " + out.substr(0, out.size() - 1) + ".png'"), expected("picture", ".png")},
        // A second output in another folder than the bitmap's is checked in its own.
        {RunFitBinary(In("bad.bmp") + " " + In("fine.mic") + " --preview " + out.substr(0, out.size() - 1) + ".png'"),
         expected("preview", ".png")},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(folder.Name + ": " + run.Result.Err);
      EXPECT_EQ(run.Result.ExitStatus, 1);
      EXPECT_EQ(run.Result.Out, "");
      EXPECT_NE(run.Result.Err.find(run.Says), std::string::npos) << run.Says;
    }
  }
  EXPECT_TRUE(fs::is_empty(Dir_ / "ro"));
  EXPECT_EQ(Read("afile"), "a file where a folder should be");
}

TEST_F(OutputSafety, ALongFitWithNowhereToGoStopsBeforeTheSearch) {
  const std::string picture = std::string(VEXLUME_SOURCE_DIR) + "/examples/meadow.png";
  // Without the check this search takes far longer than the timeout, which only guards the suite.
  const auto result = RunFitBinary("'" + picture + "' " + In("none/out.mic") + " --effort 1000", "timeout 60 ");
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_NE(result.Err.find("does not exist"), std::string::npos) << result.Err;
}

// --- Devices and FIFOs take the bitmap alone ---

TEST_F(OutputSafety, DevNullTakesTheBitmapAloneFromEachProgram) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/null in the file system; NUL is a name in every folder, its companions too";
#else
  if (fs::exists("/dev/null.col") || fs::exists("/dev/null.inv")) GTEST_SKIP() << "/dev/null.col is there already";
  ASSERT_EQ(RunBinary(In("a.bmp") + " " + In("a.mic")).ExitStatus, 0);
  const std::string picture = std::string(VEXLUME_SOURCE_DIR) + "/examples/meadow.png";
  const RunResult runs[] = {
      RunBinary(In("a.bmp") + " /dev/null"),
      RunFitBinary("'" + picture + "' /dev/null --effort 1"),
      RunViewBinary(In("a.mic") + " /dev/null"),
  };
  for (const RunResult& run : runs) {
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_FALSE(fs::exists("/dev/null.col"));
    EXPECT_FALSE(fs::exists("/dev/null.inv"));
  }
#endif
}

#ifndef _WIN32
// Reads the FIFO `path` whole while `run` writes it; `run` gives its result, and the bytes come back.
std::string ReadFifoWhile(const std::string& path, const std::function<RunResult()>& run, RunResult& result) {
  std::string bytes;
  std::thread reader([&] {
    const int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0) return;
    char buffer[65536];
    ssize_t got;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(got));
    close(descriptor);
  });
  result = run();
  // A run that never opened the FIFO leaves the reader waiting: a writer of our own releases it.
  const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) close(writer);
  reader.join();
  return bytes;
}

#endif

TEST_F(OutputSafety, AFifoTakesTheBitmapAloneFromEachProgram) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in the file system (mkfifo)";
#else
  const std::string picture = std::string(VEXLUME_SOURCE_DIR) + "/examples/meadow.png";
  ASSERT_EQ(RunBinary(In("a.bmp") + " " + In("a.mic")).ExitStatus, 0);
  ASSERT_EQ(RunFitBinary("'" + picture + "' " + In("fit.mic") + " --effort 1 --threads 1").ExitStatus, 0);
  ASSERT_EQ(RunViewBinary(In("a.mic") + " " + In("view.png")).ExitStatus, 0);
  struct Case {
    std::function<RunResult()> Run;
    std::string Expected;
  };
  const Case cases[] = {
      {[&] { return RunBinary(In("a.bmp") + " " + In("fifo")); }, Read("a.mic")},
      {[&] { return RunFitBinary("'" + picture + "' " + In("fifo") + " --effort 1 --threads 1"); }, Read("fit.mic")},
      {[&] { return RunViewBinary(In("a.mic") + " " + In("fifo")); }, Read("view.png")},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    RunResult result;
    const std::string bytes = ReadFifoWhile(Path("fifo"), cases[i].Run, result);
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(bytes, cases[i].Expected);
    EXPECT_FALSE(fs::exists(Dir_ / "fifo.col"));
    EXPECT_FALSE(fs::exists(Dir_ / "fifo.inv"));
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
    fs::remove(Dir_ / "fifo");
  }
#endif
}

// --- A file that another program holds open ---

TEST_F(OutputSafety, AnOutputThatAnotherProgramHoldsOpenIsRefusedAndEveryFileKept) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX systems let a file be replaced while another program has it open";
#else
  ASSERT_EQ(RunBinary(In("a.bmp") + " " + In("out.mic")).ExitStatus, 0);
  const std::vector<std::string> before = SetOf("out");
  for (const char* held : {"out.mic", "out.col", "out.inv"}) {
    SCOPED_TRACE(held);
    // Open as a program has it that shares it with no one.
    const HANDLE handle =
        CreateFileW(PathFromUtf8(Path(held)).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const RunResult result = RunBinary(In("b.bmp") + " " + In("out.mic"));
    CloseHandle(handle);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_TRUE(result.Err.starts_with("Exception EInOutError")) << result.Err;
    EXPECT_NE(result.Err.find(Path(held)), std::string::npos) << result.Err;
    EXPECT_EQ(SetOf("out"), before);
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
  }
#endif
}

// --- Signals and two writers: always one whole set, never a temporary left ---

#ifndef _WIN32
// The wait status of a run of `program` ended by `signal` after `delay`.
int RunAndSignal(const std::string& program, const std::vector<std::string>& arguments, std::chrono::microseconds delay,
                 int signal) {
  const int pid = StartBinary(program, arguments);
  if (pid < 0) return -1;
  std::this_thread::sleep_for(delay);
  kill(pid, signal);
  return WaitForBinary(pid);
}

#endif

TEST_F(OutputSafety, ASignalAtAnyMomentLeavesOneWholeSetAndNoTemporary) {
#ifdef _WIN32
  // Ctrl-C through a console of the test's own, to the whole console; the run has no handler of its
  // own for it, so the cleanup's ends it once it has removed the temporaries.
  if (RunningUnderWine())
    GTEST_SKIP() << "under Wine 8 a process that Ctrl-C ends at a random moment now and then never ends "
                    "(seen with glibc's \"malloc assertion failure in sysmalloc\" from Wine's side of it)";
  TestConsole console;
  ASSERT_TRUE(console.Ready()) << console.Problem();
#endif
  ASSERT_EQ(RunBinary(In("a.bmp") + " " + In("ref-a.mic")).ExitStatus, 0);
  ASSERT_EQ(RunBinary(In("b.bmp") + " " + In("ref-b.mic")).ExitStatus, 0);
  const auto setA = SetOf("ref-a"), setB = SetOf("ref-b");
  ASSERT_NE(setA, setB);
  ASSERT_EQ(RunBinary(In("a.bmp") + " " + In("out.mic")).ExitStatus, 0);

  // How long a whole run takes here: the delays range over all of it, the moves at its end included.
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) WaitForBinary(StartBinary(VEXLUME_BINARY, {Path("b.bmp"), Path("timing.mic")}));
  const auto run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started) / 5;

  std::mt19937 random(12345);
  std::uniform_int_distribution<long> delay(0, run.count() * 3 / 2);
#ifndef _WIN32
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
#endif
  bool holdsA = true;
  int ended = 0, finished = 0;
  for (int i = 0; i < 300; ++i) {
    const std::vector<std::string> arguments = {Path(holdsA ? "b.bmp" : "a.bmp"), Path("out.mic")};
#ifdef _WIN32
    std::vector<std::string> command = {VEXLUME_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const InterruptedRun interrupted =
        RunAndInterruptAfter(command, std::chrono::microseconds(delay(random)), ConsoleEvent::CtrlC);
    ASSERT_TRUE(interrupted.Started && !interrupted.TimedOut) << "run " << i;
    const bool killed = interrupted.Sent && static_cast<DWORD>(interrupted.ExitStatus) == STATUS_CONTROL_C_EXIT;
    ASSERT_TRUE(killed || interrupted.ExitStatus == 0) << "run " << i << ", status " << interrupted.ExitStatus;
#else
    const int signal = signals[i % 3];
    const int status = RunAndSignal(VEXLUME_BINARY, arguments, std::chrono::microseconds(delay(random)), signal);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == signal;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "run " << i << ", status " << status;
#endif
    (killed ? ended : finished)++;
    const auto set = SetOf("out");
    ASSERT_TRUE(set == setA || set == setB) << "run " << i << " left a mixed set";
    ASSERT_EQ(Hidden(), std::vector<std::string>{}) << "run " << i;
    holdsA = set == setA;
  }
  // The delays straddle the run's end: some runs are stopped, some finish.
  EXPECT_GT(ended, 0);
  EXPECT_GT(finished, 0);
}

TEST_F(OutputSafety, TwoRunsWritingTheSameNamesAtOnceLeaveOneWholeSet) {
  ASSERT_EQ(RunBinary(In("a.bmp") + " " + In("ref-a.mic")).ExitStatus, 0);
  ASSERT_EQ(RunBinary(In("b.bmp") + " " + In("ref-b.mic")).ExitStatus, 0);
  const auto setA = SetOf("ref-a"), setB = SetOf("ref-b");
  for (int i = 0; i < 300; ++i) {
    const int first = StartBinary(VEXLUME_BINARY, {Path("a.bmp"), Path("out.mic")});
    const int second = StartBinary(VEXLUME_BINARY, {Path("b.bmp"), Path("out.mic")});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const int firstStatus = WaitForBinary(first), secondStatus = WaitForBinary(second);
#ifdef _WIN32
    ASSERT_EQ(firstStatus, 0);
    ASSERT_EQ(secondStatus, 0);
#else
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
    ASSERT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondStatus;
#endif
    const auto set = SetOf("out");
    ASSERT_TRUE(set == setA || set == setB) << "pair " << i << " left a mixed set";
    ASSERT_EQ(Hidden(), std::vector<std::string>{}) << "pair " << i;
  }
}

// The system's files, with a pause after each rename: what a slow disk or a busy machine may do
// between two moves, made long enough to be sure of.
class SlowRenames final : public ForwardingFileSystem {
 public:
  explicit SlowRenames(std::chrono::milliseconds pause) : ForwardingFileSystem(Files_), Pause_(pause) {}
  void Rename(const std::string& from, const std::string& to) override {
    Files_.Rename(from, to);
    Renamed.store(true);
    std::this_thread::sleep_for(Pause_);
  }
  // Set once the first move is made: the run holds the folders' lock from then on.
  std::atomic<bool> Renamed{false};

 private:
  SystemFileSystem Files_;
  std::chrono::milliseconds Pause_;
};

// Writes the set `tag` ("mic-A", "col-A", "inv-A") as out.mic, out.col and out.inv.
void WriteSet(FileSystem& files, const std::string& stem, const std::string& tag) {
  StagedOutputs outputs(files);
  for (const char* extension : {"mic", "col", "inv"}) {
    const std::string content = std::string(extension) + "-" + tag;
    WriteOutput(outputs, stem + "." + extension, content.data(), content.size());
  }
  outputs.Commit();
}

TEST_F(OutputSafety, ARunWaitsForTheOtherRunsMovesBeforeItMovesItsOwn) {
  const std::string stem = Path("out");
  // A takes the lock first and moves slowly; B, quick, must wait for it, and so comes last.
  SlowRenames slowFiles(std::chrono::milliseconds(40));
  std::thread slow([&] { WriteSet(slowFiles, stem, "A"); });
  while (!slowFiles.Renamed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SystemFileSystem files;
  WriteSet(files, stem, "B");
  slow.join();
  EXPECT_EQ(SetOf("out"), (std::vector<std::string>{"mic-B", "col-B", "inv-B"}));
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(OutputSafety, ASignalDuringTheMovesEndsTheRunOnlyAfterTheLastOne) {
#ifdef _WIN32
  GTEST_SKIP() << "the run is a child made by fork and ended by SIGTERM";
#else
  for (const char* extension : {"mic", "col", "inv"}) std::ofstream(Dir_ / ("out." + std::string(extension))) << "old";
  const std::string stem = Path("out");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallTerminationCleanup();
    SlowRenames files(std::chrono::milliseconds(100));
    WriteSet(files, stem, "new");
    _exit(0);
  }
  // The signal comes in the pause after the first move.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Read("out.mic") != "mic-new" && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(child, SIGTERM);
  const int status = WaitForBinary(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(SetOf("out"), (std::vector<std::string>{"mic-new", "col-new", "inv-new"}));
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
#endif
}

}  // namespace
}  // namespace vexlume::test
