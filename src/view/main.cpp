#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "io/files.h"
#include "view/viewer.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failed write with a report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string module = vexlume::ModuleName(argc > 0 ? argv[0] : nullptr, "vexlume-view");
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  vexlume::SystemFileSystem files;
  vexlume::DescriptorConsole console(STDOUT_FILENO);
  return vexlume::RunViewer(arguments, module, files, console, vexlume::WriteToStandardError);
}
