#include "fit/error_model.h"

#include <algorithm>
#include <cmath>

#include "fit/parallel.h"
#include "fit/scielab.h"

namespace vexlume {

namespace {

// The measure's Gaussian (sigma 1 display pixel, normalised over radius 4) folded onto pixels two
// display pixels wide: across, g0 + g1 and g2 + (g1 + g3) / 2; down, g0, g1, g2. Each axis is
// normalised again over what is kept.
constexpr float kAcrossRaw[2] = {0.64091492f, 0.17719275f};
constexpr float kDownRaw[3] = {0.39894347f, 0.24197145f, 0.05399112f};

// Per-axis weights of q on p (|p - q| <= reach), folding taps beyond the edges onto the edge pixels
// as the measure's blur does; normalised to sum 1 unless the raw weights are to be kept as they are.
std::vector<float> FoldedWeights(uint32_t size, int reach, const float* raw, bool normalise = true) {
  float sum = raw[0];
  for (int k = 1; k <= reach; ++k) sum += 2.0f * raw[k];
  if (!normalise) sum = 1.0f;
  std::vector<float> weights(size_t{size} * (2 * reach + 1), 0.0f);
  for (int p = 0; p < int(size); ++p)
    for (int k = -reach; k <= reach; ++k) {
      const int q = std::clamp(p + k, 0, int(size) - 1);
      weights[size_t(q) * (2 * reach + 1) + (p - q + reach)] += raw[k < 0 ? -k : k] / sum;
    }
  return weights;
}

void AddScaled(SymmetricMatrix& sum, const SymmetricMatrix& a, float scale) {
  for (int i = 0; i < 6; ++i) sum[i] += a[i] * scale;
}

// The position of row i, column j of a symmetric matrix in its six entries.
constexpr int kSymmetricEntry[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

void AddScaled(CouplingMatrix& sum, const SymmetricMatrix& a, float scale) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sum[size_t(3 * i + j)] += a[size_t(kSymmetricEntry[i][j])] * scale;
}

// m^T v: the coupling seen from the second pixel of the pair.
inline void MultiplyTransposed(const CouplingMatrix& m, const float* v, float* out) {
  out[0] = m[0] * v[0] + m[3] * v[1] + m[6] * v[2];
  out[1] = m[1] * v[0] + m[4] * v[1] + m[7] * v[2];
  out[2] = m[2] * v[0] + m[5] * v[1] + m[8] * v[2];
}

inline void Multiply(const SymmetricMatrix& a, const float* v, float* out) {
  out[0] = a[0] * v[0] + a[1] * v[1] + a[2] * v[2];
  out[1] = a[1] * v[0] + a[3] * v[1] + a[4] * v[2];
  out[2] = a[2] * v[0] + a[4] * v[1] + a[5] * v[2];
}

// Four floats side by side, one a pixel value: each lane does exactly the scalar arithmetic, in the
// same order, so the results are the same bits on every processor.
using ValueLanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));

// m^T v and m v for four vectors at once, v and out by component: in each lane the sums of one
// vector, in the order of the scalar product.
inline void MultiplyTransposedLanes(const CouplingMatrix& m, const ValueLanes* v, ValueLanes* out) {
  out[0] = m[0] * v[0] + m[3] * v[1] + m[6] * v[2];
  out[1] = m[1] * v[0] + m[4] * v[1] + m[7] * v[2];
  out[2] = m[2] * v[0] + m[5] * v[1] + m[8] * v[2];
}

inline void MultiplyLanes(const CouplingMatrix& m, const ValueLanes* v, ValueLanes* out) {
  out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
  out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
  out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
}

inline ValueLanes SelectLanes(LaneMask take, ValueLanes a, ValueLanes b) {
  return reinterpret_cast<ValueLanes>((reinterpret_cast<LaneMask>(a) & take) | (reinterpret_cast<LaneMask>(b) & ~take));
}

}  // namespace

ChannelKernels EyeChannelKernels(double samplesPerDegree) {
  const EyeFilters filters = MakeEyeFilters(samplesPerDegree);
  ChannelKernels kernels;
  for (int column = 0; column < 3; ++column) {
    LinearRgb unit{};
    (column == 0 ? unit.Red : column == 1 ? unit.Green : unit.Blue) = 1.0f;
    const std::array<double, 3> o = XyzToOpponent(LinearToXyz(unit));
    for (int c = 0; c < 3; ++c) kernels.Basis[c][column] = float(o[c]);
  }
  const int radius = filters.Radius;
  for (int c = 0; c < 3; ++c) {
    const OpponentFilter& channel = filters.Channels[c];
    // The filter at display-pixel offsets (dx, dy).
    const auto at = [&](int dx, int dy) {
      if (dx < -radius || dx > radius || dy < -radius || dy > radius) return 0.0;
      double total = 0.0;
      for (size_t g = 0; g < channel.Gaussians.size(); ++g)
        total += channel.Weights[g] * channel.Gaussians[g][size_t(dx + radius)] * channel.Gaussians[g][size_t(dy + radius)];
      return total;
    };
    // Folded across onto pixels two display pixels wide, as the measure's blur is.
    constexpr int kAcross = 2 * kReachAcross + 1, kDown = 2 * kReachDown + 1;
    double folded[kAcross][kDown];
    for (int d = -kReachAcross; d <= kReachAcross; ++d)
      for (int dy = -kReachDown; dy <= kReachDown; ++dy)
        folded[d + kReachAcross][dy + kReachDown] = (at(2 * d - 1, dy) + 2.0 * at(2 * d, dy) + at(2 * d + 1, dy)) / 2.0;
    // The nearest product across x down, by power steps from a flat start.
    double down[kDown], across[kAcross];
    std::fill(down, down + kDown, 1.0);
    for (int step = 0; step < 100; ++step) {
      for (int i = 0; i < kAcross; ++i) {
        across[i] = 0.0;
        for (int j = 0; j < kDown; ++j) across[i] += folded[i][j] * down[j];
      }
      double norm = 0.0;
      for (int j = 0; j < kDown; ++j) {
        down[j] = 0.0;
        for (int i = 0; i < kAcross; ++i) down[j] += folded[i][j] * across[i];
        norm += down[j] * down[j];
      }
      norm = std::sqrt(norm);
      for (double& tap : down) tap /= norm;
    }
    for (int i = 0; i < kAcross; ++i) {
      across[i] = 0.0;
      for (int j = 0; j < kDown; ++j) across[i] += folded[i][j] * down[j];
    }
    // Balanced: the same scale on both axes.
    double acrossSum = 0.0, downSum = 0.0;
    for (double tap : across) acrossSum += tap;
    for (double tap : down) downSum += tap;
    const double balance = std::sqrt(std::fabs(downSum / acrossSum));
    // What lies beyond the reach is mostly a wide blur, seen in the local mean: the kept part is
    // scaled to pass a flat field whole, as the eye's filter does, so that a patch's mean colour
    // weighs as much as it is seen to.
    const double flat = std::sqrt(1.0 / std::fabs(acrossSum * downSum));
    for (int k = 0; k <= kReachAcross; ++k) kernels.Across[c][size_t(k)] = float(across[k + kReachAcross] * balance * flat);
    for (int k = 0; k <= kReachDown; ++k) kernels.Down[c][size_t(k)] = float(down[k + kReachDown] / balance * flat);
  }
  return kernels;
}

void ErrorModel::SetUpChannels(const ChannelKernels& eye, WorkerPool* workers) {
  Channels_ = true;
  Basis_ = eye.Basis;
  for (int c = 0; c < 3; ++c) {
    ChannelAcross_[c] = FoldedWeights(Width_, kReachAcross, eye.Across[c].data(), false);
    ChannelDown_[c] = FoldedWeights(Height_, kReachDown, eye.Down[c].data(), false);
  }
  // W_p: the colour-difference form between the lights that move one channel alone.
  std::array<LinearRgb, 3> alone;
  for (int c = 0; c < 3; ++c) {
    std::array<double, 3> unit{};
    unit[size_t(c)] = 1.0;
    alone[c] = XyzToLinear(OpponentToXyz(unit));
  }
  const size_t pixels = size_t{Width_} * Height_;
  ChannelWeight_.resize(pixels);
  RunEach(workers, Height_, [&](size_t line, unsigned) {
    for (size_t p = line * Width_; p < (line + 1) * Width_; ++p)
      for (int c = 0; c < 3; ++c)
        for (int c2 = c; c2 < 3; ++c2) {
          float product[3];
          const float other[3] = {alone[c2].Red, alone[c2].Green, alone[c2].Blue};
          Multiply(Metric_[p], other, product);
          ChannelWeight_[p][size_t(kSymmetricEntry[c][c2])] =
              alone[c].Red * product[0] + alone[c].Green * product[1] + alone[c].Blue * product[2];
        }
  });
  // H and the couplings: with k_c the channels' kernel weights of q on p, and k'_c those of the
  // pixel one or two further along, each p of the footprint adds U^T diag(k) W_p diag(k') U.
  ValueLanes basisRows[3];
  for (int c = 0; c < 3; ++c) basisRows[c] = ValueLanes{Basis_[c][0], Basis_[c][1], Basis_[c][2], 0.0f};
  RunEach(workers, Height_, [&](size_t line, unsigned) {
    const uint32_t qy = uint32_t(line);
    for (uint32_t qx = 0; qx < Width_; ++qx) {
      const size_t q = size_t{qy} * Width_ + qx;
      for (uint32_t py = qy > kReachDown ? qy - kReachDown : 0; py <= std::min(Height_ - 1, qy + kReachDown); ++py)
        for (uint32_t px = qx > kReachAcross ? qx - kReachAcross : 0; px <= std::min(Width_ - 1, qx + kReachAcross);
             ++px) {
          const SymmetricMatrix& w = ChannelWeight_[size_t{py} * Width_ + px];
          float k[3][3] = {};  // k[n][c]: the weight of the pixel n along on p, channel c
          for (uint32_t n = 0; n < 3; ++n)
            if (qx + n < Width_ && px + kReachAcross >= qx + n)
              for (int c = 0; c < 3; ++c) k[n][c] = ChannelAcross(c, qx + n, px) * ChannelDown(c, qy, py);
          for (uint32_t n = 0; n < 3; ++n) {
            if (n > 0 && k[n][0] == 0.0f && k[n][1] == 0.0f && k[n][2] == 0.0f) continue;
            // v = W diag(k_n) U, then m = U^T diag(k_0) v: a row at a time, one lane a column, each
            // lane the sums one entry alone takes.
            ValueLanes scaled[3], v[3];
            for (int c2 = 0; c2 < 3; ++c2) scaled[c2] = k[n][c2] * basisRows[c2];
            for (int c = 0; c < 3; ++c) {
              ValueLanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
              for (int c2 = 0; c2 < 3; ++c2) sum += w[size_t(kSymmetricEntry[c][c2])] * scaled[c2];
              v[c] = k[0][c] * sum;
            }
            ValueLanes m[3];
            for (int i = 0; i < 3; ++i) m[i] = Basis_[0][i] * v[0] + Basis_[1][i] * v[1] + Basis_[2][i] * v[2];
            if (n == 0) {
              SymmetricMatrix& h = Self_[q];
              h[0] += m[0][0], h[1] += m[0][1], h[2] += m[0][2], h[3] += m[1][1], h[4] += m[1][2], h[5] += m[2][2];
            } else {
              CouplingMatrix& coupling = n == 1 ? Next1_[q] : Next2_[q];
              for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) coupling[size_t(3 * i + j)] += m[i][j];
            }
          }
        }
    }
  });
}

void ErrorModel::BlurGradient(uint32_t x, uint32_t y, float b[3]) const {
  const std::vector<float>& weighted = Channels_ ? BlurWeighted_ : Weighted_;
  for (uint32_t py = y > kReachDown ? y - kReachDown : 0; py <= std::min(Height_ - 1, y + kReachDown); ++py) {
    const float down = KernelDown(y, py);
    for (uint32_t px = x > kReachAcross ? x - kReachAcross : 0; px <= std::min(Width_ - 1, x + kReachAcross); ++px) {
      const float weight = KernelAcross(x, px) * down;
      const float* f = &weighted[(size_t{py} * Width_ + px) * 3];
      for (int c = 0; c < 3; ++c) b[c] += weight * f[c];
    }
  }
}

void ErrorModel::Gradient(uint32_t x, uint32_t y, float b[3]) const {
  if (!PlainError_.empty()) {
    const size_t q = size_t{y} * Width_ + x;
    float own[3];
    Multiply(Metric_[q], &PlainError_[q * 3], own);
    for (int c = 0; c < 3; ++c) b[c] += PlainShare_ * own[c];
  }
  if (!Channels_) return BlurGradient(x, y, b);
  if (BlurError_.empty()) return ChannelGradient(x, y, b);
  // Both at once: one walk over the footprint.
  float sum[3] = {0, 0, 0}, blurred[3] = {0, 0, 0};
  for (uint32_t py = y > kReachDown ? y - kReachDown : 0; py <= std::min(Height_ - 1, y + kReachDown); ++py) {
    const float down = KernelDown(y, py);
    for (uint32_t px = x > kReachAcross ? x - kReachAcross : 0; px <= std::min(Width_ - 1, x + kReachAcross); ++px) {
      const size_t p = size_t{py} * Width_ + px;
      const float* f = &Weighted_[p * 3];
      for (int c = 0; c < 3; ++c) sum[c] += ChannelAcross(c, x, px) * ChannelDown(c, y, py) * f[c];
      const float weight = KernelAcross(x, px) * down;
      const float* g = &BlurWeighted_[p * 3];
      for (int c = 0; c < 3; ++c) blurred[c] += weight * g[c];
    }
  }
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) b[i] += sum[c] * Basis_[c][i];
  for (int c = 0; c < 3; ++c) b[c] += blurred[c];
}

void ErrorModel::ChannelGradient(uint32_t x, uint32_t y, float b[3]) const {
  float sum[3] = {0, 0, 0};
  for (uint32_t py = y > kReachDown ? y - kReachDown : 0; py <= std::min(Height_ - 1, y + kReachDown); ++py)
    for (uint32_t px = x > kReachAcross ? x - kReachAcross : 0; px <= std::min(Width_ - 1, x + kReachAcross); ++px) {
      const float* f = &Weighted_[(size_t{py} * Width_ + px) * 3];
      for (int c = 0; c < 3; ++c) sum[c] += ChannelAcross(c, x, px) * ChannelDown(c, y, py) * f[c];
    }
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) b[i] += sum[c] * Basis_[c][i];
}

ErrorModel::ErrorModel(const FitDomain& domain, const PoolColors& pool, bool fiveRegisters, WorkerPool* workers,
                       const ChannelKernels* eye, float blurShare, float plainShare)
    : Width_(domain.Width), Height_(domain.Height), DomainLeft_(domain.Left), DomainTop_(domain.Top),
      CellColumns_(domain.PixelsPerLine / 4), FiveRegisters_(fiveRegisters), Pool_(pool), Target_(domain.Target) {
  Across_ = FoldedWeights(Width_, kReachAcross, kAcrossRaw);
  Down_ = FoldedWeights(Height_, kReachDown, kDownRaw);
  const size_t pixels = size_t{Width_} * Height_;
  // The metric at the blurred target.
  Metric_.resize(pixels);
  // Each line of the metric and of the couplings is worked out on its own: any thread may do it.
  RunEach(workers, Height_, [&](size_t line, unsigned) {
    const uint32_t py = uint32_t(line);
    for (uint32_t px = 0; px < Width_; ++px) {
      float blurred[3] = {0, 0, 0};
      for (uint32_t qy = py > kReachDown ? py - kReachDown : 0; qy <= std::min(Height_ - 1, py + kReachDown); ++qy)
        for (uint32_t qx = px > kReachAcross ? px - kReachAcross : 0; qx <= std::min(Width_ - 1, px + kReachAcross); ++qx) {
          const float weight = KernelAcross(qx, px) * KernelDown(qy, py);
          for (int c = 0; c < 3; ++c) blurred[c] += weight * Target_[(size_t{qy} * Width_ + qx) * 3 + c];
        }
      Metric_[size_t{py} * Width_ + px] = PerceptualMetric({blurred[0], blurred[1], blurred[2]});
    }
  });
  // H, and the couplings along a line.
  Self_.assign(pixels, {});
  Next1_.assign(pixels, {});
  Next2_.assign(pixels, {});
  if (eye) SetUpChannels(*eye, workers);
  BlurShare_ = eye ? std::max(0.0f, blurShare) : 1.0f;
  if (!eye || BlurShare_ > 0.0f) SetUpBlur(workers, BlurShare_);
  PlainShare_ = std::max(0.0f, plainShare);
  if (PlainShare_ > 0.0f) {
    RunEach(workers, Height_, [&](size_t line, unsigned) {
      for (size_t q = line * Width_; q < (line + 1) * Width_; ++q) AddScaled(Self_[q], Metric_[q], PlainShare_);
    });
    PlainError_.assign(pixels * 3, 0.0f);
  }
  Error_.assign(pixels * 3, 0.0f);
  Weighted_.assign(pixels * 3, 0.0f);
  if (eye && BlurShare_ > 0.0f) {
    BlurError_.assign(pixels * 3, 0.0f);
    BlurWeighted_.assign(pixels * 3, 0.0f);
  }
  Slots_.assign(Height_, LineSlots{});
  Values_.assign(pixels, 0);
  Assigned_.assign(Height_, 0);
  Marks_.assign(size_t{CellColumns_} * kCellMapFileBands, 0);
}

void ErrorModel::SetUpBlur(WorkerPool* workers, float share) {
  RunEach(workers, Height_, [&](size_t line, unsigned) {
    const uint32_t qy = uint32_t(line);
    for (uint32_t qx = 0; qx < Width_; ++qx) {
      const size_t q = size_t{qy} * Width_ + qx;
      for (uint32_t py = qy > kReachDown ? qy - kReachDown : 0; py <= std::min(Height_ - 1, qy + kReachDown); ++py) {
        const float down = KernelDown(qy, py);
        const float downSquared = down * down;
        for (uint32_t px = qx > kReachAcross ? qx - kReachAcross : 0; px <= std::min(Width_ - 1, qx + kReachAcross);
             ++px) {
          const SymmetricMatrix& a = Metric_[size_t{py} * Width_ + px];
          const float across = KernelAcross(qx, px);
          AddScaled(Self_[q], a, share * (across * across * downSquared));
          if (qx + 1 < Width_ && px + kReachAcross >= qx + 1)
            AddScaled(Next1_[q], a, share * (across * KernelAcross(qx + 1, px) * downSquared));
          if (qx + 2 < Width_ && px + kReachAcross >= qx + 2)
            AddScaled(Next2_[q], a, share * (across * KernelAcross(qx + 2, px) * downSquared));
        }
      }
    }
  });
}

int ErrorModel::CellOf(uint32_t x, uint32_t y) const {
  const uint32_t line = DomainTop_ + y;
  if (line >= kCellMapLines) return -1;
  return int((line / kCellLines) * CellColumns_ + (DomainLeft_ + x) / kCellPixels);
}

bool ErrorModel::Marked(uint32_t x, uint32_t y) const {
  if (!FiveRegisters_) return false;
  const int cell = CellOf(x, y);
  return cell >= 0 && Marks_[size_t(cell)] != 0;
}

uint16_t ErrorModel::SlotForValue(uint32_t x, uint32_t y, uint32_t value) const {
  if (value < 3) return Slots_[y][value];
  return Marked(x, y) ? Slots_[y][4] : Slots_[y][3];
}

const LinearRgb& ErrorModel::Shown(uint32_t x, uint32_t y) const {
  return Pool_.Linear[SlotForValue(x, y, Values_[size_t{y} * Width_ + x])];
}

double ErrorModel::TotalCost() const {
  double total = 0.0;
  for (uint32_t y = 0; y < Height_; ++y) {
    double line = 0.0;
    for (size_t i = size_t{y} * Width_ * 3; i < size_t{y + 1} * Width_ * 3; ++i) line += double(Error_[i]) * Weighted_[i];
    if (!BlurError_.empty())
      for (size_t i = size_t{y} * Width_ * 3; i < size_t{y + 1} * Width_ * 3; ++i)
        line += double(BlurError_[i]) * BlurWeighted_[i];
    if (!PlainError_.empty())
      for (size_t q = size_t{y} * Width_; q < size_t{y + 1} * Width_; ++q) {
        const float* e = &PlainError_[q * 3];
        line += double(PlainShare_) * QuadraticForm(Metric_[q], e[0], e[1], e[2]);
      }
    total += line;
  }
  return total;
}

void ErrorModel::AddResidual(uint32_t qx, uint32_t qy, const float d[3]) {
  float o[3];
  if (Channels_)
    for (int c = 0; c < 3; ++c) o[c] = Basis_[c][0] * d[0] + Basis_[c][1] * d[1] + Basis_[c][2] * d[2];
  const bool blur = !Channels_ || !BlurError_.empty();
  std::vector<float>& blurError = Channels_ ? BlurError_ : Error_;
  std::vector<float>& blurWeighted = Channels_ ? BlurWeighted_ : Weighted_;
  if (!PlainError_.empty())
    for (int c = 0; c < 3; ++c) PlainError_[(size_t{qy} * Width_ + qx) * 3 + c] += d[c];
  for (uint32_t py = qy > kReachDown ? qy - kReachDown : 0; py <= std::min(Height_ - 1, qy + kReachDown); ++py) {
    const float down = KernelDown(qy, py);
    for (uint32_t px = qx > kReachAcross ? qx - kReachAcross : 0; px <= std::min(Width_ - 1, qx + kReachAcross); ++px) {
      const size_t p = size_t{py} * Width_ + px;
      if (Channels_) {
        float* e = &Error_[p * 3];
        for (int c = 0; c < 3; ++c) e[c] += ChannelAcross(c, qx, px) * ChannelDown(c, qy, py) * o[c];
        Multiply(ChannelWeight_[p], e, &Weighted_[p * 3]);
      }
      if (!blur) continue;
      const float weight = KernelAcross(qx, px) * down;
      float* e = &blurError[p * 3];
      for (int c = 0; c < 3; ++c) e[c] += weight * d[c];
      float* w = &blurWeighted[p * 3];
      Multiply(Metric_[p], e, w);
      if (Channels_)
        for (int c = 0; c < 3; ++c) w[c] *= BlurShare_;
    }
  }
}

void ErrorModel::AddLineResidual(uint32_t qy, const std::vector<float>& d) {
  // Each footprint pixel takes its sums from the line's pixels in the order AddResidual pixel by
  // pixel gives them (left to right); only its weighted form, which nothing reads meanwhile, is
  // taken once at the end.
  std::vector<float> o;
  if (Channels_) {
    o.resize(size_t{Width_} * 3);
    for (uint32_t qx = 0; qx < Width_; ++qx)
      for (int c = 0; c < 3; ++c) {
        const float* dq = &d[size_t{qx} * 3];
        o[size_t{qx} * 3 + c] = Basis_[c][0] * dq[0] + Basis_[c][1] * dq[1] + Basis_[c][2] * dq[2];
      }
  }
  const bool blur = !Channels_ || !BlurError_.empty();
  std::vector<float>& blurError = Channels_ ? BlurError_ : Error_;
  std::vector<float>& blurWeighted = Channels_ ? BlurWeighted_ : Weighted_;
  if (!PlainError_.empty())
    for (uint32_t qx = 0; qx < Width_; ++qx)
      for (int c = 0; c < 3; ++c) PlainError_[(size_t{qy} * Width_ + qx) * 3 + c] += d[size_t{qx} * 3 + c];
  for (uint32_t py = qy > kReachDown ? qy - kReachDown : 0; py <= std::min(Height_ - 1, qy + kReachDown); ++py) {
    const float down = KernelDown(qy, py);
    for (uint32_t px = 0; px < Width_; ++px) {
      const size_t p = size_t{py} * Width_ + px;
      const uint32_t from = px > kReachAcross ? px - kReachAcross : 0, to = std::min(Width_ - 1, px + kReachAcross);
      if (Channels_) {
        float* e = &Error_[p * 3];
        for (uint32_t qx = from; qx <= to; ++qx)
          for (int c = 0; c < 3; ++c) e[c] += ChannelAcross(c, qx, px) * ChannelDown(c, qy, py) * o[size_t{qx} * 3 + c];
        Multiply(ChannelWeight_[p], e, &Weighted_[p * 3]);
      }
      if (!blur) continue;
      float* e = &blurError[p * 3];
      for (uint32_t qx = from; qx <= to; ++qx) {
        const float weight = KernelAcross(qx, px) * down;
        for (int c = 0; c < 3; ++c) e[c] += weight * d[size_t{qx} * 3 + c];
      }
      float* w = &blurWeighted[p * 3];
      Multiply(Metric_[p], e, w);
      if (Channels_)
        for (int c = 0; c < 3; ++c) w[c] *= BlurShare_;
    }
  }
}

void ErrorModel::RemoveLine(uint32_t y) {
  if (!Assigned_[y]) return;
  std::vector<float> d(size_t{Width_} * 3);
  for (uint32_t x = 0; x < Width_; ++x) {
    const LinearRgb& shown = Shown(x, y);
    const float* t = &Target_[(size_t{y} * Width_ + x) * 3];
    float* dx = &d[size_t{x} * 3];
    dx[0] = t[0] - shown.Red, dx[1] = t[1] - shown.Green, dx[2] = t[2] - shown.Blue;
  }
  AddLineResidual(y, d);
  Assigned_[y] = 0;
}

void ErrorModel::CommitLine(uint32_t y, const LineSlots& slots, const uint8_t* values) {
  Slots_[y] = slots;
  std::copy_n(values, Width_, &Values_[size_t{y} * Width_]);
  Assigned_[y] = 1;
  std::vector<float> d(size_t{Width_} * 3);
  for (uint32_t x = 0; x < Width_; ++x) {
    const LinearRgb& shown = Shown(x, y);
    const float* t = &Target_[(size_t{y} * Width_ + x) * 3];
    float* dx = &d[size_t{x} * 3];
    dx[0] = shown.Red - t[0], dx[1] = shown.Green - t[1], dx[2] = shown.Blue - t[2];
  }
  AddLineResidual(y, d);
}

void ErrorModel::LineOptionSlots(uint32_t y, LineScratch& scratch) const {
  scratch.OptionSlot.resize(Width_);
  for (uint32_t x = 0; x < Width_; ++x) scratch.OptionSlot[x] = static_cast<uint8_t>(ShownRegisterOf(3, Marked(x, y)));
}

void ErrorModel::PrepareLine(uint32_t y, LineScratch& scratch) const {
  const size_t poolSize = Pool_.Linear.size();
  scratch.Gradient.assign(size_t{Width_} * 3, 0.0f);
  scratch.ColorCost.resize(size_t{Width_} * poolSize);
  scratch.Delta.resize(size_t{Width_} * 3);
  scratch.Values.resize(Width_);
  scratch.BestValues.resize(Width_);
  LineOptionSlots(y, scratch);
  for (uint32_t x = 0; x < Width_; ++x) {
    float* b = &scratch.Gradient[size_t{x} * 3];
    Gradient(x, y, b);
    const SymmetricMatrix& h = Self_[size_t{y} * Width_ + x];
    const float* t = &Target_[(size_t{y} * Width_ + x) * 3];
    float* costs = &scratch.ColorCost[size_t{x} * poolSize];
    for (size_t c = 0; c < poolSize; ++c) {
      const LinearRgb& color = Pool_.Linear[c];
      const float d0 = color.Red - t[0], d1 = color.Green - t[1], d2 = color.Blue - t[2];
      costs[c] = 2.0f * (d0 * b[0] + d1 * b[1] + d2 * b[2]) + QuadraticForm(h, d0, d1, d2);
    }
  }
}

float ErrorModel::EvaluateFixed(uint32_t y, LineScratch& scratch, const LineSlots& slots, const uint8_t* values) const {
  const size_t poolSize = Pool_.Linear.size();
  float total = 0.0f;
  for (uint32_t x = 0; x < Width_; ++x) {
    const uint32_t value = values[x];
    const uint16_t slot = slots[value < 3 ? value : scratch.OptionSlot[x]];
    const LinearRgb& color = Pool_.Linear[slot];
    const float* t = &Target_[(size_t{y} * Width_ + x) * 3];
    float* d = &scratch.Delta[size_t{x} * 3];
    d[0] = color.Red - t[0], d[1] = color.Green - t[1], d[2] = color.Blue - t[2];
    total += scratch.ColorCost[size_t{x} * poolSize + slot];
    float coupled[3];
    if (x >= 1) {
      MultiplyTransposed(Next1_[size_t{y} * Width_ + x - 1], &scratch.Delta[size_t{x - 1} * 3], coupled);
      total += 2.0f * (d[0] * coupled[0] + d[1] * coupled[1] + d[2] * coupled[2]);
    }
    if (x >= 2) {
      MultiplyTransposed(Next2_[size_t{y} * Width_ + x - 2], &scratch.Delta[size_t{x - 2} * 3], coupled);
      total += 2.0f * (d[0] * coupled[0] + d[1] * coupled[1] + d[2] * coupled[2]);
    }
  }
  return total;
}

float ErrorModel::EvaluateGreedy(uint32_t y, LineScratch& scratch, const LineSlots& slots, uint32_t options) const {
  const size_t poolSize = Pool_.Linear.size();
  const bool forward = (DomainTop_ + y) % 2 == 0;
  const size_t row = size_t{y} * Width_;
  float total = 0.0f;
  // The couplings that a pixel's choice passes on to the next one and the one after, worked out for
  // all four of its values before it is chosen (one lane a value, each lane the sums the chosen value
  // alone would give), so that only picking a lane waits for the choice. [0]: to the next pixel, [1]:
  // to the one after; each for the pixel one and two steps back.
  ValueLanes nearFrom[3] = {}, farFrom[3] = {}, farNext[3] = {};
  uint32_t nearValue = 0, farValue = 0;
  for (uint32_t i = 0; i < Width_; ++i) {
    const uint32_t x = forward ? i : Width_ - 1 - i;
    // The coupling with the (up to two) pixels already chosen on this line.
    float g[3] = {0, 0, 0};
    if (i >= 1) g[0] += nearFrom[0][nearValue], g[1] += nearFrom[1][nearValue], g[2] += nearFrom[2][nearValue];
    if (i >= 2) g[0] += farFrom[0][farValue], g[1] += farFrom[1][farValue], g[2] += farFrom[2][farValue];
    const float* t = &Target_[(row + x) * 3];
    const float* costs = &scratch.ColorCost[size_t{x} * poolSize];
    // The four values' costs side by side; the first of the least among the allowed ones wins.
    ValueLanes here[3], own;
    for (uint32_t value = 0; value < kValueCount; ++value) {
      const uint16_t slot = slots[value < 3 ? value : scratch.OptionSlot[x]];
      const LinearRgb& color = Pool_.Linear[slot];
      here[0][value] = color.Red - t[0], here[1][value] = color.Green - t[1], here[2][value] = color.Blue - t[2];
      own[value] = costs[slot];
    }
    const ValueLanes cost = own + 2.0f * (here[0] * g[0] + here[1] * g[1] + here[2] * g[2]);
    // What this pixel passes on, whichever value it takes.
    std::copy(farNext, farNext + 3, farFrom);
    if (forward) {
      if (x + 1 < Width_) MultiplyTransposedLanes(Next1_[row + x], here, nearFrom);
      if (x + 2 < Width_) MultiplyTransposedLanes(Next2_[row + x], here, farNext);
    } else {
      if (x >= 1) MultiplyLanes(Next1_[row + x - 1], here, nearFrom);
      if (x >= 2) MultiplyLanes(Next2_[row + x - 2], here, farNext);
    }
    uint32_t bestValue = 0;
    float bestCost = cost[0];
    for (uint32_t value = 1; value < options; ++value)
      if (cost[value] < bestCost) bestCost = cost[value], bestValue = value;
    farValue = nearValue, nearValue = bestValue;
    float* d = &scratch.Delta[size_t{x} * 3];
    d[0] = here[0][bestValue], d[1] = here[1][bestValue], d[2] = here[2][bestValue];
    scratch.Values[x] = uint8_t(bestValue);
    total += bestCost;
  }
  return total;
}

float ErrorModel::EvaluateBest(uint32_t y, LineScratch& scratch, const LineSlots& slots) const {
  static_assert(kValueCount == 4, "one lane a value");
  const size_t poolSize = Pool_.Linear.size();
  const size_t row = size_t{y} * Width_;
  constexpr uint32_t kStates = kValueCount * kValueCount;  // (value of x - 1, value of x)
  std::vector<float>& cost = scratch.PathCost;
  std::vector<uint8_t>& from = scratch.PathFrom;
  // Every entry is written before it is read (the first pixel's predecessors never are): no clearing.
  cost.resize(size_t{Width_} * kStates);
  from.resize(size_t{Width_} * kStates);
  // The colour changes of the four values at x, x - 1 and x - 2, one lane a value.
  ValueLanes here[3] = {}, before[3] = {}, further[3] = {};
  for (uint32_t x = 0; x < Width_; ++x) {
    std::copy(before, before + 3, further);
    std::copy(here, here + 3, before);
    const float* t = &Target_[(row + x) * 3];
    for (uint32_t v = 0; v < kValueCount; ++v) {
      const LinearRgb& color = Pool_.Linear[slots[v < 3 ? v : scratch.OptionSlot[x]]];
      here[0][v] = color.Red - t[0], here[1][v] = color.Green - t[1], here[2][v] = color.Blue - t[2];
    }
    const float* costs = &scratch.ColorCost[size_t{x} * poolSize];
    ValueLanes unary;
    for (uint32_t v = 0; v < kValueCount; ++v) unary[v] = costs[slots[v < 3 ? v : scratch.OptionSlot[x]]];
    // near[a]: the coupling of each value here with value a at x - 1; far[c]: with value c at x - 2.
    ValueLanes near[kValueCount] = {}, far[kValueCount] = {};
    // The matrix times the change of every value there at once (lanes over that pixel's values),
    // then each of those against every value here.
    const auto couple = [&](const CouplingMatrix& m, const ValueLanes* then, ValueLanes* coupling) {
      ValueLanes coupled[3];
      MultiplyTransposedLanes(m, then, coupled);
      for (uint32_t value = 0; value < kValueCount; ++value)
        coupling[value] =
            2.0f * (here[0] * coupled[0][value] + here[1] * coupled[1][value] + here[2] * coupled[2][value]);
    };
    if (x >= 1) couple(Next1_[row + x - 1], before, near);
    if (x >= 2) couple(Next2_[row + x - 2], further, far);
    float* now = &cost[size_t{x} * kStates];
    if (x == 0) {
      for (uint32_t state = 0; state < kStates; ++state) now[state] = state < kValueCount ? unary[state] : 3.4e38f;
      continue;
    }
    // For each value a at x - 1, the four states (a, b) together, each predecessor c in turn: the
    // first c of least cost wins, as when every state is taken on its own.
    const float* previous = &cost[size_t{x - 1} * kStates];
    for (uint32_t a = 0; a < kValueCount; ++a) {
      ValueLanes best = {3.4e38f, 3.4e38f, 3.4e38f, 3.4e38f};
      LaneMask bestFrom = {0, 0, 0, 0};
      for (uint32_t c = 0; c < kValueCount; ++c) {
        const ValueLanes total = previous[c * kValueCount + a] + far[c];
        const LaneMask better = total < best;
        best = SelectLanes(better, total, best);
        bestFrom = (better & int32_t(c)) | (~better & bestFrom);
      }
      const ValueLanes sum = best + unary + near[a];
      for (uint32_t b = 0; b < kValueCount; ++b) {
        now[a * kValueCount + b] = sum[b];
        from[size_t{x} * kStates + a * kValueCount + b] = uint8_t(bestFrom[b]);
      }
    }
  }
  const float* last = &cost[size_t{Width_ - 1} * kStates];
  uint32_t state = 0;
  for (uint32_t s = 1; s < kStates; ++s)
    if (last[s] < last[state]) state = s;
  const float total = last[state];
  for (uint32_t x = Width_; x-- > 0;) {
    scratch.Values[x] = uint8_t(state % kValueCount);
    const uint32_t previousValue = state / kValueCount;
    state = from[size_t{x} * kStates + state] * kValueCount + previousValue;
  }
  return total;
}

float ErrorModel::PixelChangeCost(uint32_t qx, uint32_t qy, const float d[3]) const {
  float b[3];
  PixelGradient(qx, qy, b);
  return ChangeCostFrom(qx, qy, b, d);
}

void ErrorModel::ApplyPixelChange(uint32_t x, uint32_t y, const float d[3], uint8_t value) {
  Values_[size_t{y} * Width_ + x] = value;
  AddResidual(x, y, d);
}

void ErrorModel::ApplyColorChange(uint32_t x, uint32_t y, const float d[3]) { AddResidual(x, y, d); }

}  // namespace vexlume
