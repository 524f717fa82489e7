// The fit's stand-in for the measure: a quadratic model of the filtered, perceptually weighted error.
//
// The display's picture D and the target T are compared after a blur K (folded onto whole pixels:
// each pixel is two display pixels wide), e = K (D - T), and every blurred pixel's error is weighed
// with the local colour-difference form A_p at the blurred target:
//     cost = sum_p e_p^T A_p e_p,
// about the sum of squared CIEDE2000 differences of small errors. K is the measure's sigma-1 blur,
// or the eye's filters at a viewing distance (ChannelKernels) with a share of that blur added on
// top (its own e and A e, the same sums). Being quadratic, the change a
// line's new colours and values make is exact and cheap: with the line's own error taken out, a
// pixel q of it that shows colour T_q + d adds 2 d.b_q + d^T H_q d, and pixels one and two apart on
// the line add their coupling 2 d_q^T C_q,q' d_q' (b, H and C are sums over the kernel's footprint).
//
// Lines interact only through rows within two lines of each other, so lines five apart can be
// changed at the same time by different threads without touching each other's data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fit/fit_domain.h"
#include "fit/perceptual_metric.h"

namespace vexlume {

class WorkerPool;

// The kernel's reach in pixels across and in lines down: the measure's sigma-1 Gaussian folded onto
// pixels two display pixels wide keeps 99.5 % of its weight within one pixel and two lines.
constexpr int kReachAcross = 1;
constexpr int kReachDown = 2;
// Lines that must lie between two lines changed at the same time.
constexpr uint32_t kIndependentLineStride = 2 * kReachDown + 1;

// The coupling of two pixels of a line, q and q' further along: their cross term is 2 d_q^T C d_q'.
// Row by row; not symmetric when the channels have kernels of their own.
using CouplingMatrix = std::array<float, 9>;

// Registers of a line as pool positions (not palette indices).
using LineSlots = std::array<uint16_t, 5>;

// The eye's filters at a viewing distance (fit/scielab.h), as far as the model can hold them. The
// error is taken into the three opponent channels, each with its own kernel within the model's
// reach (the eye's two-dimensional filter folded onto pixels and reduced to the nearest product of a
// kernel across and one down), and the channels' filtered errors are weighed together with the
// colour-difference form in those channels, W_p, cross terms and all: light and colour are far from
// independent under it. What lies beyond the reach, mostly the colour channels' wide parts, is a
// blur seen in a patch's mean: each kernel is scaled to pass a flat field whole, as the filter does.
struct ChannelKernels {
  std::array<std::array<float, 3>, 3> Basis{};  // row c: channel c of a unit of red, green and blue
  std::array<std::array<float, kReachAcross + 1>, 3> Across{};  // from the centre out
  std::array<std::array<float, kReachDown + 1>, 3> Down{};
};
ChannelKernels EyeChannelKernels(double samplesPerDegree);

// A line's working data while its colours are searched: b_q and the static part of every pool
// colour's cost at every pixel.
struct LineScratch {
  std::vector<float> Gradient;    // width x 3
  std::vector<float> ColorCost;   // width x pool size: 2 d.b + d^T H d for d = colour - T
  std::vector<float> Delta;       // width x 3, scratch of the evaluations
  std::vector<uint8_t> Values;    // width
  std::vector<uint8_t> BestValues;
  std::vector<uint8_t> OptionSlot;  // width: the slot that value 3 shows (3, or 4 in a marked cell)
  std::vector<float> PathCost;      // EvaluateBest's table
  std::vector<uint8_t> PathFrom;
};

class ErrorModel {
 public:
  // `workers`, if given, share the setting up. `eye`, if given, replaces the measure's blur, which then
  // adds `blurShare` times its own cost (none at 0). `plainShare` adds that many times each pixel's
  // own error, unblurred, under the colour-difference form at the blurred target: the difference seen
  // pixel by pixel, which the filters alone let grow where it hides in the blur.
  ErrorModel(const FitDomain& domain, const PoolColors& pool, bool fiveRegisters, WorkerPool* workers = nullptr,
             const ChannelKernels* eye = nullptr, float blurShare = 0.0f, float plainShare = 0.0f);

  uint32_t Width() const { return Width_; }
  uint32_t Height() const { return Height_; }
  size_t PoolSize() const { return Pool_.Linear.size(); }
  const PoolColors& Pool() const { return Pool_; }
  bool FiveRegisters() const { return FiveRegisters_; }

  // The current layout of the domain (values are the pixels' register values 0..3).
  const LineSlots& Slots(uint32_t y) const { return Slots_[y]; }
  const uint8_t* Values(uint32_t y) const { return &Values_[size_t{y} * Width_]; }
  bool Assigned(uint32_t y) const { return Assigned_[y] != 0; }
  // Cell marks, for pixels of the domain; only in five-register mode.
  bool Marked(uint32_t x, uint32_t y) const;
  int CellOf(uint32_t x, uint32_t y) const;  // -1 where there is no cell
  uint8_t& Mark(int cell) { return Marks_[size_t(cell)]; }
  uint8_t Mark(int cell) const { return Marks_[size_t(cell)]; }
  const std::vector<uint8_t>& Marks() const { return Marks_; }
  uint32_t CellColumns() const { return CellColumns_; }
  uint32_t DomainLeft() const { return DomainLeft_; }
  uint32_t DomainTop() const { return DomainTop_; }

  double TotalCost() const;

  // Takes line y's error out of the model (as if it showed its target exactly).
  void RemoveLine(uint32_t y);
  // Puts line y back with the given slots and values (after RemoveLine, or the first time).
  void CommitLine(uint32_t y, const LineSlots& slots, const uint8_t* values);

  // With line y removed: fills `scratch` for searching its colours.
  void PrepareLine(uint32_t y, LineScratch& scratch) const;
  // Fills scratch.optionSlot for line y from the current marks.
  void LineOptionSlots(uint32_t y, LineScratch& scratch) const;
  // The cost change of line y showing `slots` with values chosen pixel by pixel along the line (in
  // the direction of the line's parity), each the best given the ones chosen before it; `options`
  // limits the values to 0..options-1. Chosen values go to scratch.values.
  float EvaluateGreedy(uint32_t y, LineScratch& scratch, const LineSlots& slots, uint32_t options) const;
  // The same with the values that make the line's change smallest, by dynamic programming over the
  // line (the state is the values of the last two pixels, which is all the coupling reaches).
  float EvaluateBest(uint32_t y, LineScratch& scratch, const LineSlots& slots) const;
  // The same for fixed values.
  float EvaluateFixed(uint32_t y, LineScratch& scratch, const LineSlots& slots, const uint8_t* values) const;

  // The colour (linear) that pixel (x, y) shows with its current value, for pixel-level moves.
  const LinearRgb& Shown(uint32_t x, uint32_t y) const;
  const SymmetricMatrix& Metric(uint32_t x, uint32_t y) const { return Metric_[size_t{y} * Width_ + x]; }
  LinearRgb Target(uint32_t x, uint32_t y) const {
    const float* t = &Target_[(size_t{y} * Width_ + x) * 3];
    return {t[0], t[1], t[2]};
  }
  uint16_t SlotForValue(uint32_t x, uint32_t y, uint32_t value) const;
  // The cost change if pixel (x, y) changed from what it shows by `d`; and the change itself.
  float PixelChangeCost(uint32_t x, uint32_t y, const float d[3]) const;
  // The same in two steps, for trying several changes of one pixel while the model stands still:
  // b_q once, then the cost of each `d` from it (the same figure as PixelChangeCost).
  void PixelGradient(uint32_t x, uint32_t y, float b[3]) const {
    b[0] = b[1] = b[2] = 0.0f;
    Gradient(x, y, b);
  }
  float ChangeCostFrom(uint32_t x, uint32_t y, const float b[3], const float d[3]) const {
    return 2.0f * (d[0] * b[0] + d[1] * b[1] + d[2] * b[2]) + QuadraticForm(Self_[size_t{y} * Width_ + x], d[0], d[1], d[2]);
  }
  void ApplyPixelChange(uint32_t x, uint32_t y, const float d[3], uint8_t value);
  // Keeps the cost form's cached products right after marks change (the values stay).
  void ApplyColorChange(uint32_t x, uint32_t y, const float d[3]);

 private:
  float KernelAcross(uint32_t q, uint32_t p) const {
    return Across_[size_t{q} * (2 * kReachAcross + 1) + (p + kReachAcross - q)];
  }
  float KernelDown(uint32_t q, uint32_t p) const { return Down_[size_t{q} * (2 * kReachDown + 1) + (p + kReachDown - q)]; }
  void AddResidual(uint32_t x, uint32_t y, const float d[3]);
  // AddResidual for every pixel of line y, `d` width x 3, with each footprint pixel's weighted error
  // worked out once from its final error instead of after each of its sums.
  void AddLineResidual(uint32_t y, const std::vector<float>& d);
  // H and the couplings, for the measure's blur or the eye's channels.
  void SetUpBlur(WorkerPool* workers, float share);
  void SetUpChannels(const ChannelKernels& eye, WorkerPool* workers);
  float ChannelAcross(int c, uint32_t q, uint32_t p) const {
    return ChannelAcross_[c][size_t{q} * (2 * kReachAcross + 1) + (p + kReachAcross - q)];
  }
  float ChannelDown(int c, uint32_t q, uint32_t p) const {
    return ChannelDown_[c][size_t{q} * (2 * kReachDown + 1) + (p + kReachDown - q)];
  }
  // Adds b_q, the sum over the footprint (and with the eye's channels, over the channels).
  void Gradient(uint32_t x, uint32_t y, float b[3]) const;
  void BlurGradient(uint32_t x, uint32_t y, float b[3]) const;
  void ChannelGradient(uint32_t x, uint32_t y, float b[3]) const;


  uint32_t Width_, Height_, DomainLeft_, DomainTop_, CellColumns_;
  bool FiveRegisters_;
  PoolColors Pool_;
  std::vector<float> Target_;           // width x height x 3
  std::vector<SymmetricMatrix> Metric_;  // A_p
  std::vector<SymmetricMatrix> Self_;    // H_q
  std::vector<CouplingMatrix> Next1_;    // C between q and q + 1 on its line
  std::vector<CouplingMatrix> Next2_;    // C between q and q + 2
  std::vector<float> Across_, Down_;     // folded kernel weights K(q -> p) per axis
  std::vector<float> Error_;             // e_p, width x height x 3 (with `eye`: per channel)
  std::vector<float> Weighted_;          // A_p e_p (with `eye`: W_p e_p in the channels)
  // With `eye` only: the channels, their folded kernels and each pixel's channel weights.
  bool Channels_ = false;
  std::array<std::array<float, 3>, 3> Basis_{};
  std::array<std::vector<float>, 3> ChannelAcross_, ChannelDown_;
  std::vector<SymmetricMatrix> ChannelWeight_;  // W_p: the colour-difference form in the channels
  // With `eye` and a share of the blur: the blurred error and its weighted form, as without `eye`.
  float BlurShare_ = 1.0f;
  std::vector<float> BlurError_, BlurWeighted_;
  // With a plain share: each pixel's own error, shown minus target.
  float PlainShare_ = 0.0f;
  std::vector<float> PlainError_;
  std::vector<LineSlots> Slots_;
  std::vector<uint8_t> Values_, Assigned_, Marks_;
};

}  // namespace vexlume
