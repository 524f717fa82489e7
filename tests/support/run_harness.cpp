#include "support/run_harness.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#ifdef _WIN32
#include "io/wide_text.h"
#endif

#include "support/memory_files.h"
#include "fitter/fit_program.h"
#include "view/viewer.h"
#include "vexlume/program.h"

namespace vexlume::test {

RunResult RunVexlumeOn(FileSystem& files, const std::vector<std::string>& arguments) {
  MemoryConsole console;
  RunResult result;
  result.ExitStatus =
      RunConverter(arguments, "vexlume", files, console, [&](std::string_view report) { result.Err += report; });
  result.Out = console.Text;
  return result;
}

RunResult RunFitterOn(FileSystem& files, const std::vector<std::string>& arguments) {
  MemoryConsole console;
  RunResult result;
  result.ExitStatus =
      RunFitter(arguments, "vexlume-fit", files, console, [&](std::string_view report) { result.Err += report; });
  result.Out = console.Text;
  return result;
}

RunResult RunViewerOn(FileSystem& files, const std::vector<std::string>& arguments) {
  MemoryConsole console;
  RunResult result;
  result.ExitStatus =
      RunViewer(arguments, "vexlume-view", files, console, [&](std::string_view report) { result.Err += report; });
  result.Out = console.Text;
  return result;
}

std::vector<uint8_t> MemoryRun::File(const std::string& name) const {
  const auto found = Files.find(name);
  return found == Files.end() ? std::vector<uint8_t>() : found->second;
}

MemoryRun RunVexlumeOnFiles(const NamedFiles& inputs, const std::vector<std::string>& arguments) {
  MemoryFileSystem files;
  files.Files = inputs;
  MemoryRun run;
  run.InputFiles = inputs.size();
  run.Result = RunVexlumeOn(files, arguments);
  run.Files = std::move(files.Files);
  return run;
}

MemoryRun ConvertInMemory(const std::vector<uint8_t>& picture, const std::string& name,
                          std::vector<std::string> options, NamedFiles more) {
  more[name] = picture;
  options.insert(options.begin(), name);
  return RunVexlumeOnFiles(more, options);
}

std::string SizeReport(unsigned lineBytes, uint32_t lines, LineEnd lineEnd) {
  const std::string end(LineEndText(lineEnd));
  return "Width: " + std::to_string(lineBytes) + " bytes" + end + "Height: " + std::to_string(lines) + " lines" + end;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#ifdef _WIN32
namespace {

// The words of a command line written for a POSIX shell, as the tests write them: blanks between
// words, '...' taken as it stands, "..." and a backslash outside quotes as the shell takes them.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t end = line.find('\'', i + 1);
      word += line.substr(i + 1, end - i - 1);
      i = end == std::string::npos ? line.size() : end;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && std::string_view("\"\\$`").find(line[i + 1]) != std::string::npos) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring WindowsQuoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// A new file in the temporary folder that a child process can write into.
HANDLE InheritableTemporary(std::wstring& name) {
  static std::atomic<unsigned> made{0};
  wchar_t folder[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, folder);
  name = std::wstring(folder) + L"vexlume-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(made++) + L".txt";
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  return CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

// The program run with the words of `command`, standard output and error each into a file of its
// own. Of what a shell would run before it, only "timeout N" is known: the run is ended after N s.
RunResult RunProgramBinary(const std::string& program, const std::string& command, const std::string& before) {
  RunResult result;
  DWORD limit = INFINITE;
  const std::vector<std::string> prefix = ShellWords(before);
  if (prefix.size() == 2 && prefix[0] == "timeout") {
    limit = static_cast<DWORD>(std::stoul(prefix[1]) * 1000);
  } else if (!prefix.empty()) {
    result.Err = "cannot run \"" + before + "\" before a program on Windows";
    return result;
  }
  const std::wstring application = FullWindowsPath(program);
  std::vector<std::string> words = ShellWords(command);
  words.insert(words.begin(), program);
  std::wstring line = WindowsCommandLine(words);
  std::wstring outName, errName;
  const HANDLE out = InheritableTemporary(outName);
  const HANDLE err = InheritableTemporary(errName);
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  const bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                       CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  for (const HANDLE handle : {out, err, in})
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (started) {
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
      TerminateProcess(process.hProcess, 124);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.ExitStatus = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  result.Out = ReadWholeFile(Utf8FromWide(outName));
  result.Err = ReadWholeFile(Utf8FromWide(errName));
  DeleteFileW(outName.c_str());
  DeleteFileW(errName.c_str());
  return result;
}

}  // namespace

std::wstring FullWindowsPath(const std::string& path) {
  const std::wstring wide = WideFromUtf8(path);
  wchar_t full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
  return length > 0 && length < MAX_PATH * 4 ? std::wstring(full, length) : wide;
}

std::wstring WindowsCommandLine(const std::vector<std::string>& words) {
  std::wstring line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += L' ';
    line += WindowsQuoted(i == 0 ? FullWindowsPath(words[i]) : WideFromUtf8(words[i]));
  }
  return line;
}

#else
namespace {
RunResult RunProgramBinary(const std::string& program, const std::string& command, const std::string& before) {
  char outName[] = "/tmp/vexlume-out-XXXXXX";
  char errName[] = "/tmp/vexlume-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  RunResult result;
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  if (outFd < 0 || errFd < 0) return result;
  const std::string line = before + "'" + program + "' " + command + " >" + outName + " 2>" + errName;
  const int status = std::system(line.c_str());
  result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = ReadWholeFile(outName);
  result.Err = ReadWholeFile(errName);
  std::remove(outName);
  std::remove(errName);
  return result;
}
}  // namespace

#endif

std::filesystem::path PathFromUtf8(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

std::filesystem::path NewTestFolder(const std::string& prefix) {
#ifdef _WIN32
  static std::atomic<unsigned> made{0};
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder =
        base / (prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-" +
                std::to_string(made++));
    if (std::filesystem::create_directory(folder, error)) return folder;
  }
  return {};
#else
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
#endif
}

RunResult RunBinary(const std::string& command, const std::string& before) {
  return RunProgramBinary(VEXLUME_BINARY, command, before);
}

RunResult RunViewBinary(const std::string& command) { return RunProgramBinary(VEXLUME_VIEW_BINARY, command, ""); }

RunResult RunFitBinary(const std::string& command, const std::string& before) {
  return RunProgramBinary(VEXLUME_FIT_BINARY, command, before);
}

#ifdef _WIN32
int StartBinary(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::wstring line = WindowsCommandLine(words);
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const HANDLE nowhere = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                     OPEN_EXISTING, 0, nullptr);
  if (nowhere == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nowhere;
  PROCESS_INFORMATION process = {};
  // Under Wine on a busy machine a start now and then fails: it is tried again, and said so, as the
  // tests are of the run and not of the system's starting it.
  bool started = false;
  for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
    started = CreateProcessW(FullWindowsPath(path).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process);
    if (!started) {
      std::fprintf(stderr, "StartBinary: CreateProcessW failed with error %lu (attempt %d)\n", GetLastError(), attempt);
      Sleep(100);
    }
  }
  CloseHandle(nowhere);
  if (!started) return -1;
  CloseHandle(process.hThread);
  return static_cast<int>(reinterpret_cast<intptr_t>(process.hProcess));
}

int WaitForBinary(int pid) {
  const HANDLE process = reinterpret_cast<HANDLE>(static_cast<intptr_t>(pid));
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}
#else
int StartBinary(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

int WaitForBinary(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

#endif

}  // namespace vexlume::test
