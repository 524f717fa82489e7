#include "vexlume/program.h"

#include <memory>
#include <new>

#include "bmp8bit/run_state.h"
#include "io/failure.h"
#include "vexlume/command_line.h"
#include "vexlume/failure_report.h"

namespace vexlume {
namespace {
constexpr int kFailed = 1;

int Report(Console& console, const ErrorOutput& errors, const std::string& module, const std::string& kind,
           const std::string& message) {
  try {
    console.Flush();
  } catch (const Failure&) {
    // Standard output is already failing; the report on standard error is all that can still go out.
  }
  errors(FailureReport(kind, module, message));
  return kFailed;
}
}  // namespace

int RunProgram(const std::vector<std::string>& arguments, const std::string& module, FileSystem& files,
               Console& console, const ErrorOutput& errors) {
  try {
    auto run = std::make_unique<Run>(files, console);
    RunVexlume(*run, arguments);
    console.Flush();
    return 0;
  } catch (const OrderlyStop& stop) {
    try {
      console.Flush();
    } catch (const Failure& failure) {
      return Report(console, errors, module, failure.Kind(), failure.Message());
    }
    return stop.exitStatus;
  } catch (const Failure& failure) {
    return Report(console, errors, module, failure.Kind(), failure.Message());
  } catch (const std::bad_alloc&) {
    return Report(console, errors, module, kOutOfMemory, "Out of memory");
  }
}

}  // namespace vexlume
