// Runs the whole programs over a file system, as the command line would, and as processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "io/files.h"

namespace vexlume::test {

struct RunResult {
  int ExitStatus = -1;
  std::string Out;
  std::string Err;
};

RunResult RunVexlumeOn(FileSystem& files, const std::vector<std::string>& arguments);
RunResult RunViewerOn(FileSystem& files, const std::vector<std::string>& arguments);
RunResult RunFitterOn(FileSystem& files, const std::vector<std::string>& arguments);

using NamedFiles = std::map<std::string, std::vector<uint8_t>>;

// A run of vexlume over files in memory, and every file there after it.
struct MemoryRun {
  RunResult Result;
  NamedFiles Files;
  size_t InputFiles = 0;
  // The file of that name, or nothing when there is none.
  std::vector<uint8_t> File(const std::string& name) const;
  size_t FilesAdded() const { return Files.size() - InputFiles; }
};
MemoryRun RunVexlumeOnFiles(const NamedFiles& inputs, const std::vector<std::string>& arguments);
// Converts `picture`, stored as `name` beside the files `more`, with `options` after its name.
MemoryRun ConvertInMemory(const std::vector<uint8_t>& picture, const std::string& name = "pic.bmp",
                          std::vector<std::string> options = {}, NamedFiles more = {});

// The two lines a run prints for a picture of `lines` lines of `lineBytes` bytes (vexlume's end with
// CR LF, the newer programs' with LF).
std::string SizeReport(unsigned lineBytes, uint32_t lines, LineEnd lineEnd = LineEnd::CrLf);

// Runs the built program as a process through the shell; `command` follows the program's path, and
// `before` (such as "ulimit -f 1;") comes before it in the shell's line. On Windows there is no
// shell: the words of `command` are passed on as the shell would split them, and of `before` only
// "timeout N" is taken.
RunResult RunBinary(const std::string& command, const std::string& before = "");
// The same for vexlume-view and vexlume-fit.
RunResult RunViewBinary(const std::string& command);
RunResult RunFitBinary(const std::string& command, const std::string& before = "");

// A path from a name in UTF-8, and a path's name in UTF-8: on Windows std::string paths are in
// the ANSI code page, which has few of the letters of the world.
std::filesystem::path PathFromUtf8(const std::string& name);
std::string Utf8OfPath(const std::filesystem::path& path);

// A new, empty folder among the system's temporary files, its name beginning with `prefix`; an
// empty path when none can be made.
std::filesystem::path NewTestFolder(const std::string& prefix);

// Starts the built program at `path` (VEXLUME_BINARY, ...) as a process of its own, without a shell,
// with `arguments`; its standard output and error go to /dev/null (NUL). -1 when it cannot be
// started. On Windows the number is the process's handle, which WaitForBinary closes (the system
// keeps every handle within 32 bits, for 32-bit processes to share).
int StartBinary(const std::string& path, const std::vector<std::string>& arguments);
// Waits for the process `pid` and gives its wait status (as waitpid stores it; on Windows its exit
// code).
int WaitForBinary(int pid);

#ifdef _WIN32
// The full path of `path`, in UTF-16.
std::wstring FullWindowsPath(const std::string& path);
// A command line of `words`, the program's full path first, as CommandLineToArgvW and the C runtime
// read it back.
std::wstring WindowsCommandLine(const std::vector<std::string>& words);
#endif

// The whole content of a file of the system's file system; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace vexlume::test
