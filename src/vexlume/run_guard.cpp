#include "vexlume/run_guard.h"

#include <unistd.h>

#include <new>

#include "io/failure.h"
#include "vexlume/failure_report.h"

namespace vexlume {
namespace {

int Report(Console& console, const ErrorOutput& errors, const std::string& module, const std::string& kind,
           const std::string& message) {
  try {
    console.Flush();
  } catch (const Failure&) {
    // Standard output is already failing; the report on standard error is all that can still go out.
  }
  errors(FailureReport(kind, module, message));
  return kRunFailed;
}

}  // namespace

int RunGuarded(const std::function<void()>& body, const std::string& module, Console& console,
               const ErrorOutput& errors) {
  try {
    body();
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

std::string ModuleName(const char* programPath, const std::string& fallback) {
  std::string module = programPath != nullptr ? programPath : fallback;
  if (const auto slash = module.find_last_of('/'); slash != std::string::npos) module.erase(0, slash + 1);
  return module;
}

void WriteToStandardError(std::string_view report) {
  // Nothing is left to tell if the report itself cannot be written.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, report.data(), report.size());
}

}  // namespace vexlume
