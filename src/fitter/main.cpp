#include <unistd.h>

#include "app/run_guard.h"
#include "fitter/fit_program.h"

int main(int argc, char** argv) {
  return vexlume::RunFromCommandLine(
      argc, argv, "vexlume-fit",
      [](const std::vector<std::string>& arguments, const std::string& module, vexlume::FileSystem& files,
         vexlume::Console& console, const vexlume::ErrorOutput& errors) {
        const auto progress = isatty(STDERR_FILENO) ? vexlume::ProgressDisplay::Shown : vexlume::ProgressDisplay::Hidden;
        return vexlume::RunFitter(arguments, module, files, console, errors, progress);
      });
}
