#include "image/png_errors.h"

#include <cstdio>

#include "io/failure.h"

namespace vexlume {

void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ThrowPngFailure(const PngErrorState& state) {
  if (state.fileFailure) std::rethrow_exception(state.fileFailure);
  throw Failure(kPngError, state.message);
}

}  // namespace vexlume
