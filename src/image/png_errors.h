// libpng's error handling as both PNG files use it: the error callback never returns into libpng
// (it keeps the message and jumps back to the setjmp of the call that failed), and a failure of our
// own file layer inside a libpng callback is kept and rethrown unchanged once libpng has given up.
#pragma once

#include <png.h>

#include <exception>

namespace vexlume {

// The error pointer of every libpng struct we make; libpng sees it as void*.
struct PngErrorState {
  std::exception_ptr fileFailure;
  char message[256] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message);
// Warnings change nothing for us.
void OnPngWarning(png_structp png, png_const_charp message);

// Rethrows the file's own failure, or throws EPngError with libpng's message.
[[noreturn]] void ThrowPngFailure(const PngErrorState& state);

}  // namespace vexlume
