#include "studio/studio_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "app/arguments.h"
#include "app/option_values.h"
#include "io/failure.h"
#include "studio/studio_server.h"

extern char** environ;

namespace vexlume {
namespace {

const ProgramInfo& StudioProgram() {
  static const ProgramInfo program{"vexlume-studio", ShowStudioUsage, LineEnd::Lf, NotFoundLine::OnErrors};
  return program;
}

// Whether `name` is an executable file in one of PATH's folders.
bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    if (access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The desktop's browser on `url`, started with an argument vector (no shell sees the address); it is
// waited for in the background, so that it leaves no zombie behind.
void OpenInBrowser(const std::string& url, const ErrorOutput& errors) {
  if (!OnPath("xdg-open")) {
    errors("vexlume-studio: there is no xdg-open to start a browser; open " + url + " yourself\n");
    return;
  }
  std::string program = "xdg-open", address = url;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
  if (failed != 0) {
    errors("vexlume-studio: xdg-open could not be started (" + std::string(std::strerror(failed)) + "); open " + url +
           " yourself\n");
    return;
  }
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

void Serve(const StudioCommand& command, Console& console, const ErrorOutput& errors) {
  // SIGINT and SIGTERM are taken by one thread that stops the server: every thread started from here
  // on has them blocked.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stops, &previous);

  StudioServer server;
  const int port = server.Bind(command.Address, command.Port);
  if (port == 0) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw Failure(FailureKind::InOutError, "Cannot listen",
                  "on " + command.Address + " port " + std::to_string(command.Port) + ": " + std::strerror(errno));
  }
  if (!IsLoopbackAddress(command.Address))
    errors("vexlume-studio: warning: listening on " + command.Address +
           ": anyone who can reach this address can use the studio\n");
  const bool ipv6 = command.Address.find(':') != std::string::npos;
  const std::string url =
      "http://" + (ipv6 ? "[" + command.Address + "]" : command.Address) + ":" + std::to_string(port) + "/";
  console.WriteLine("vexlume-studio: serving " + url);
  console.Flush();
  if (command.Open) OpenInBrowser(url, errors);

  std::atomic<bool> signalled{false};
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stops, &signal);
    signalled.store(true);
    server.Stop();
  });
  const bool served = server.Serve();
  // Serve also ends when listening fails: then the stopper is woken with a signal of its own.
  if (!signalled.load()) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!served) throw Failure(FailureKind::InOutError, "The server stopped", "on " + url);
}

}  // namespace

void ShowStudioUsage(Console& console) {
  console.WriteLine("vexlume-studio: fit pictures by eye in a browser page served from this machine.");
  console.WriteLine("Usage: vexlume-studio [--port N] [--listen ADDRESS] [--open]");
  console.WriteLine("  --port N          listen on port N (default: a free port, printed as the page's address)");
  console.WriteLine("  --listen ADDRESS  listen on ADDRESS instead of 127.0.0.1: anyone who can reach it can use it");
  console.WriteLine("  --open            start the desktop's browser on the page (xdg-open)");
  console.WriteLine("  -?, --help        this text");
  console.WriteLine("  --version         the program's name and version");
  console.WriteLine("Ctrl-C stops the server.");
}

StudioCommand ReadStudioCommandLine(const std::vector<std::string>& arguments) {
  StudioCommand command;
  using Arg = const Argument&;
  const std::vector<Option> table = {
      HelpOption(),
      VersionOption(),
      {{"--port"}, Takes::Value, [&](Arg a) { command.Port = int(WholeNumberValue(a, 1, 65535)); }},
      {{"--listen"}, Takes::Value,
       [&](Arg a) {
         if (a.Value.empty()) throw UsageError{"the option --listen needs an address"};
         command.Address = a.Value;
       }},
      {{"--open"}, Takes::Nothing, [&](Arg) { command.Open = true; }},
  };
  const ReadingRules rules{.ValueAfterEquals = true, .RefuseUnknownOptions = true};
  ArgumentReader reader(table, rules, arguments);
  while (const auto argument = reader.Next()) {
    if (!argument->Option) throw UsageError{"the studio takes no file name, not \"" + argument->Written + "\""};
    argument->Option->Apply(*argument);
  }
  return command;
}

int RunStudio(const std::vector<std::string>& arguments, const std::string& module, FileSystem&, Console& console,
              const ErrorOutput& errors, ProgressDisplay) {
  return RunGuarded(
      StudioProgram(), [&] { Serve(ReadStudioCommandLine(arguments), console, errors); }, module, console, errors);
}

}  // namespace vexlume
