// Error diffusion with the classic kernels, defined once for the baselines, the fitter's final
// pixel choice and one-bit mode:
//   serpentine over the covered pixels (even domain lines left to right, odd ones right to left, the
//   kernel mirrored with them); the error is carried in linear light, each share its kernel weight
//   times the strength; each pixel's target plus the error it has received is clamped to the range of
//   light, 0 to 1, as the usual implementations do, so that an error that no colour of the line can
//   take does not pile up into the next lines; the pixel takes the value whose shown CIELAB colour is
//   nearest to it (plain Euclidean distance, ties to the lower value), and passes on what is left.
// A kernel works on the display's pixels, each two frame pixels wide, as it finds them.
#pragma once

#include <vector>

#include "fit/fit_domain.h"

namespace vexlume {

enum class DiffusionKernel { FloydSteinberg, Atkinson, JarvisJudiceNinke, Stucki, Sierra, Sierra2, SierraLite };

// Where a pixel's error goes, for a line run left to right: `across` pixels ahead, `down` lines below.
struct KernelTap {
  int Across = 0, Down = 0;
  float Weight = 0.0f;
};

// The kernel's taps with their standard weights times `strength` (0..1): Floyd-Steinberg 7 3 5 1 /16;
// Atkinson six taps of 1/8 (a quarter of the error is dropped); Jarvis-Judice-Ninke /48 and Stucki /42
// over two lines below; Sierra (three lines) /32, two-line Sierra /16 and Sierra Lite /4.
std::vector<KernelTap> KernelTaps(DiffusionKernel kernel, float strength = 1.0f);

struct DiffusionChoice {
  DiffusionKernel Kernel = DiffusionKernel::FloydSteinberg;
  float Strength = 1.0f;
};

// Sets the values of the covered pixels of `layout`, whose registers are chosen already. In
// five-register mode a value of 3 shows register 3 or 4 by its cell's mark; in four-register mode
// always register 3.
void DiffuseError(DisplayLayout& layout, const FitDomain& domain, const FitTarget& target, const DiffusionChoice& choice,
                  RegisterMode mode);

// The baselines' dithering: full-strength Floyd-Steinberg, four registers.
void DitherFloydSteinberg(DisplayLayout& layout, const FitDomain& domain, const FitTarget& target);

// The same dithering with every pixel free to take any colour of `pool` (nearest in CIELAB, ties to
// the earlier pool colour): what the dither could do without the registers' rule, which no display
// file can hold. Gives the shown picture, the size of `frame` (2N x L display pixels, linear light),
// each covered pixel's colour on both its display pixels; the rest black.
LinearPicture DitherAnyPoolColor(const LinearPicture& frame, const FitDomain& domain, const PoolColors& pool);

}  // namespace vexlume
