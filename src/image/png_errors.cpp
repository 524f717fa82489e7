/*
 * One PngErrorState, reached through libpng's error and memory pointers, collects what goes wrong
 * inside the callbacks, and ThrowPngFailure turns it into an exception once control is back
 * outside libpng.
 */
#include "image/png_errors.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "io/failure.h"

namespace vexlume {

void* PngMemory::Allocate(size_t size) noexcept { return std::malloc(size); }

void PngMemory::Release(void* block) noexcept { std::free(block); }

void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  // Copied, cut to 255 characters, because libpng may have built the text in a stack buffer that
  // the jump abandons.
  std::snprintf(state->message, sizeof state->message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

png_voidp AllocateForPng(png_structp png, png_alloc_size_t size) {
  auto* state = static_cast<PngErrorState*>(png_get_mem_ptr(png));
  void* block = state->memory->Allocate(size);
  // Nothing here clears the flag, so a later error of any wording still counts as out of memory.
  if (block == nullptr) state->outOfMemory = true;
  return block;
}

void ReleaseForPng(png_structp png, png_voidp block) {
  static_cast<PngErrorState*>(png_get_mem_ptr(png))->memory->Release(block);
}

void ThrowPngFailure(const PngErrorState& state) {
  // Comes first, so a kept exception wins over both the flag and the message.
  if (state.fileFailure) std::rethrow_exception(state.fileFailure);
  // libpng's own words for a failed allocation of its default heap, for the structs made without ours.
  if (state.outOfMemory || strcasecmp(state.message, "Out of memory") == 0)
    throw Failure(FailureKind::OutOfMemory, "Out of memory");
  throw Failure(FailureKind::PngError, state.message);
}

}  // namespace vexlume
