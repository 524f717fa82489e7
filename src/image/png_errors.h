// libpng's error handling and memory as both PNG files use them: the error callback never returns into
// libpng (it keeps the message and jumps back to the setjmp of the call that failed), a failure of our
// own inside a libpng callback is kept and rethrown unchanged once libpng has given up, and a failed
// allocation makes the failure EOutOfMemory, whatever words libpng finds for it.
#pragma once

#include <png.h>

#include <cstddef>
#include <exception>

namespace vexlume {

// Where libpng and zlib take their memory from while a picture is read: the system's heap, or in tests
// one that runs out.
class PngMemory {
 public:
  virtual ~PngMemory() = default;
  // A block of `size` bytes, or nullptr when there is no memory for it.
  virtual void* Allocate(size_t size) noexcept;
  virtual void Release(void* block) noexcept;
};

// The error pointer, and for reading also the memory pointer, of every libpng struct we make; libpng
// sees it as void*.
struct PngErrorState {
  // A failure of our own inside a callback: the file's, or the decoder's refusal of what it read.
  std::exception_ptr fileFailure;
  PngMemory* memory = nullptr;
  bool outOfMemory = false;
  char message[256] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message);
// Warnings change nothing for us.
void OnPngWarning(png_structp png, png_const_charp message);

// libpng's memory functions over the state's PngMemory; a failed allocation is remembered in the state.
png_voidp AllocateForPng(png_structp png, png_alloc_size_t size);
void ReleaseForPng(png_structp png, png_voidp block);

// Rethrows our own failure; throws EOutOfMemory "Out of memory" after a failed allocation, otherwise
// EPngError with libpng's message.
[[noreturn]] void ThrowPngFailure(const PngErrorState& state);

}  // namespace vexlume
