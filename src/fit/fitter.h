// The fitter: the best picture the display can show for a frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "fit/display_layout.h"
#include "fit/error_diffusion.h"
#include "fit/picture.h"

namespace vexlume {

// Six picture heights: the eye's filters there give the best pictures at three and at six heights
// alike, and keep the blurred figure close to what the blur alone gives.
inline constexpr double kDefaultViewingDistance = 6.0;

struct FitOptions {
  RegisterMode Registers = RegisterMode::Four;
  vexlume::Dithering Dithering = Dithering::ErrorDiffusion;
  // With ErrorDiffusion: when set, the search chooses the registers (and marks) and this kernel then
  // chooses every pixel's value, over the whole picture in one pass.
  std::optional<DiffusionChoice> Kernel;
  // The pool entry that every pixel outside the picture shows (BorderEntry); unset: black's.
  std::optional<uint8_t> Border;
  unsigned Effort = 1;             // 1: the default; higher values search longer, roughly in proportion
  // When above 0: the search goes on for at most this many seconds, keeping the best layout seen,
  // and stops earlier only when `effort` (if above 1) has run its rounds. The result then depends
  // on the machine's speed; `effort` alone gives the same bytes everywhere.
  double TimeLimit = 0;
  uint64_t Seed = 1;               // steers the search's random choices
  unsigned Threads = 0;            // 0: all cores; the result does not depend on it
  const std::atomic<bool>* Cancel = nullptr;  // when set, the search stops with the best so far
  std::function<void(double)> Progress;      // fraction done, called from the calling thread
  // The best layout so far, whole, each time a round improves on it (not after the last round, whose
  // best is the result), from the calling thread: for a watcher to show; it never steers the search.
  std::function<void(const DisplayLayout&)> Better;
  // The distance the picture is seen from, in picture heights: the fit steers by the eye's filters
  // there (ChannelKernels, fit/error_model.h), with a share of the sigma-1 blur. 0 steers by the
  // blur alone.
  double ViewingDistance = kDefaultViewingDistance;
};

struct FitResult {
  DisplayLayout Layout;
  bool Cancelled = false;
};

// The cores this process may run on (those its affinity allows, where the system tells), at least 1:
// what a budget of threads for "all cores" is shared out of.
unsigned UsableCores();

// `frame` is 2N x L display pixels (the input resampled into the frame), `covered` the part of it that
// the picture covers (its x and width even).
FitResult FitPicture(const LinearPicture& frame, const Rect& covered, const FitTarget& target, const FitOptions& options);

}  // namespace vexlume
