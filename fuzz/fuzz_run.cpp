// A whole run from arbitrary bytes, in memory, laid out as run_input.h says.
// A run that fails or stops before converting must leave no output file behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "support/memory_files.h"
#include "run_input.h"
#include "vexlume/program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vexlume::fuzz::RunInput run = vexlume::fuzz::SplitRunInput(data, size);
  vexlume::MemoryFileSystem files;
  files.Files = std::move(run.Files);
  const size_t inputs = files.Files.size();

  vexlume::MemoryConsole console;
  std::string errors;
  const int status = vexlume::RunConverter(run.Arguments, "vexlume", files, console,
                                         [&](std::string_view report) { errors += report; });
  if (status == 0) {
    if (files.Files.size() != inputs + 3) std::abort();
  } else if (files.Files.size() != inputs || (status == 1 && !errors.empty() && errors.rfind("Exception ", 0) != 0)) {
    std::abort();
  }
  return 0;
}
