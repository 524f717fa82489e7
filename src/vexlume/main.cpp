#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "io/files.h"
#include "vexlume/program.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failed write with a report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);

  std::string module = argc > 0 ? argv[0] : "vexlume";
  if (const auto slash = module.find_last_of('/'); slash != std::string::npos) module.erase(0, slash + 1);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  vexlume::SystemFileSystem files;
  vexlume::DescriptorConsole console(STDOUT_FILENO);
  return vexlume::RunProgram(arguments, module, files, console, [](std::string_view report) {
    // Nothing is left to tell if the report itself cannot be written.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, report.data(), report.size());
  });
}
