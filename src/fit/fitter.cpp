#include "fit/fitter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "fit/error_model.h"
#include "fit/fit_domain.h"
#include "fit/fit_target.h"
#include "fit/line_search.h"
#include "fit/local_moves.h"
#include "fit/measure.h"
#include "fit/parallel.h"
#include "fit/render.h"
#include "fit/scielab.h"

namespace vexlume {

namespace {

// How much worse (per pixel, in the model's units, about squared CIEDE2000 of the blurred error) a
// restart may leave a line early in a long search; measured on the picture set: 4 to 10 gain alike.
// The eye's model weighs about 1 + kEyeBlurShare times as much, and its tolerance with it.
constexpr float kRestartTolerance = 6.0f;

// The blur's share beside the eye's filters. The eye alone sees fine noise in light that the blur
// hides, and takes a patch's mean colour a little less seriously: on the picture set, 3.8 keeps the
// blurred figure and the plain difference about where the blur alone and the per-line dither leave
// them, and still gains most of what the eye alone gains from three and six picture heights.
constexpr float kEyeBlurShare = 3.8f;

// Each pixel's own unblurred error's share, with four registers under the eye's filters. Four
// registers leave fewer colours to dither between, and the filters let the pixel-by-pixel
// difference grow past what the per-line dither leaves; on the picture set a tenth of it brings
// that difference below the per-line dither's, lowers S-CIELAB at three picture heights on every
// picture and at six about evenly, for about 3 % on the blurred figure. Five registers already stay
// below the per-line dither there and keep the blurred figure instead.
constexpr float kFourPlainShare = 0.1f;

// The share in every search longer than the default, with four registers or five. Without it the
// long search's rounds find layouts lower in the model than the default's two by trading the
// pixel-by-pixel difference for the blurred one: fine noise that the blur hides but the eye from
// three picture heights sees (ten seconds left the plain difference worse than the default's on
// most of the picture set, and S-CIELAB at three heights on a third of it). With a tenth, ten
// seconds are below the default on all four figures on average and on the plain difference and
// S-CIELAB at three heights on every picture; more (0.3) gains more there but loses on the blurred
// figure, and on a few pictures at six heights, to the default.
constexpr float kLongPlainShare = 0.1f;

// The distance, as a share of the viewing distance, that the long searches' model sees from: between
// the viewing distance and half of it, the two a long search's layout must look no worse from than
// the default's. From the viewing distance itself the model's optimum lies close to the default's
// layout, and more rounds gain little from either distance; from five sixths of it they gain at both,
// most from half the distance (on the picture set, two thirds gains more there still but costs
// twice as much on the blurred figure).
constexpr double kLongModelDistance = 5.0 / 6.0;

struct FitSchedule {
  uint32_t Rounds;
  LineSearchSettings Settings;
  bool DiagonalPairs = false;  // the pair moves also along the two diagonals
};

// Effort 1 is the default: 2 rounds of plain descent (a round: marks, then lines, then with error
// diffusion pairs of pixels one above the other; more rounds gain next to nothing under the eye's
// model). More effort means proportionally more rounds, 4 an effort,
// each with a restart per line from a shaken start, accepted within a tolerance that falls to
// nothing (threshold accepting), the best layout seen kept, and pair moves along the diagonals too.
FitSchedule ScheduleFor(unsigned effort) {
  effort = std::max(1u, effort);
  FitSchedule schedule;
  schedule.Rounds = effort == 1 ? 2 : 4 * effort;
  schedule.Settings.Candidates = 8;
  schedule.Settings.Passes = 2;
  schedule.Settings.Restarts = effort == 1 ? 0 : 1;
  schedule.Settings.Tolerance = effort == 1 ? 0.0f : kRestartTolerance;
  schedule.DiagonalPairs = effort > 1;
  return schedule;
}

bool Cancelled(const FitOptions& options) { return options.Cancel && options.Cancel->load(); }

// Tells the watcher how far the search has come after `round`, and whether the search ends there:
// out of time, or cancelled (which the result keeps) with rounds still to go.
bool RoundEndsSearch(const FitOptions& options, bool outOfTime, bool untilTime, double now, uint32_t round,
                     uint32_t rounds, FitResult& result) {
  if (options.Progress)
    options.Progress(outOfTime ? 1.0 : untilTime ? std::min(1.0, now / options.TimeLimit) : double(round + 1) / rounds);
  if (outOfTime) return true;
  if (round + 1 < rounds && Cancelled(options)) {
    result.Cancelled = true;
    return true;
  }
  return false;
}

// A line's flag of being done, waited for and set. Where the C++ library waits on a futex (Linux)
// its wait costs nothing until needed; elsewhere its wait and every notice take a mutex and a
// condition variable, which under Wine are calls to its server for every line of every sweep. There
// the waiting thread spins, yielding, as the lines it waits for are short and already begun.
void AwaitLine(const std::atomic<bool>& done) {
#ifdef __linux__
  while (!done.load(std::memory_order_acquire)) done.wait(false, std::memory_order_acquire);
#else
  while (!done.load(std::memory_order_acquire)) std::this_thread::yield();
#endif
}

void FinishLine(std::atomic<bool>& done) {
  done.store(true, std::memory_order_release);
#ifdef __linux__
  done.notify_all();
#endif
}

// Runs task(y, worker) for the lines of every phase in turn (y = phase, phase + stride, ...), each
// line as soon as the lines within `reach` of it that come before it in that order are done. Lines
// within `reach` of each other never run at the same time and always in that order, so every row of
// the model sees the same changes in the same order as when each phase waits for the whole of the one
// before; only the threads no longer idle at the end of each phase.
void RunPhasedLines(WorkerPool& workers, uint32_t count, uint32_t stride, uint32_t reach,
                    const std::function<void(uint32_t, unsigned)>& task) {
  std::vector<uint32_t> lines, position(count);
  for (uint32_t phase = 0; phase < stride; ++phase)
    for (uint32_t y = phase; y < count; y += stride) position[y] = uint32_t(lines.size()), lines.push_back(y);
  const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]);
  for (uint32_t y = 0; y < count; ++y) done[y].store(false, std::memory_order_relaxed);
  workers.Run(lines.size(), [&](size_t i, unsigned worker) {
    const uint32_t y = lines[i];
    // The lines are handed out in their order, so every line waited for has begun: none waits for
    // ever, and a line that throws still counts as done.
    for (uint32_t other = y > reach ? y - reach : 0; other <= std::min(count - 1, y + reach); ++other)
      if (position[other] < i) AwaitLine(done[other]);
    struct Finished {
      std::atomic<bool>& Flag;
      ~Finished() { FinishLine(Flag); }
    } finished{done[y]};
    task(y, worker);
  });
}

// Every line refitted once, in kIndependentLineStride phases whose lines cannot disturb each other;
// with error diffusion each line's pixels then take their best values given everything around them.
// A line changes the rows within kReachDown of it, so lines closer than twice that wait for each other.
void LineSweep(ErrorModel& model, WorkerPool& workers, std::vector<LineScratch>& scratch,
               const LineSearchSettings& settings, uint64_t seed, uint32_t round) {
  RunPhasedLines(workers, model.Height(), kIndependentLineStride, 2 * kReachDown, [&](uint32_t y, unsigned worker) {
    Random random = Random::For(seed, round, y);
    RefitLine(model, y, scratch[worker], settings, random);
    if (settings.Dithering == Dithering::ErrorDiffusion) ImproveLinePixels(model, y);
  });
}

// Every pair of pixels one above the other tried together once (and with `diagonals`, every pair
// one below and to the side of the other): a pair changes the rows from two above it to two below
// it, so pairs six lines apart run at the same time, and closer ones one after the other.
void PairSweep(ErrorModel& model, WorkerPool& workers, bool diagonals) {
  constexpr uint32_t kPairStride = kIndependentLineStride + 1;
  if (model.Height() < 2) return;
  RunPhasedLines(workers, model.Height() - 1, kPairStride, kPairStride - 1, [&](uint32_t y, unsigned) {
    for (uint32_t x = 0; x < model.Width(); ++x) ImproveColumnPair(model, x, y);
    if (diagonals)
      for (bool left : {false, true})
        for (uint32_t x = 0; x < model.Width(); ++x) ImproveDiagonalPair(model, x, y, left);
  });
}

// Every cell's mark tried the other way once. Cells two rows or two columns apart are too far apart
// to disturb each other, so the four parities run one after another, each in parallel.
void MarkSweep(ErrorModel& model, WorkerPool& workers, const FitDomain& domain, Dithering rule,
               std::vector<LineScratch>& scratch) {
  for (uint32_t parity = 0; parity < 4; ++parity) {
    std::vector<CellArea> cells;
    for (uint32_t row = parity / 2; row < kCellMapFileBands; row += 2)
      for (uint32_t column = parity % 2; column < model.CellColumns(); column += 2) {
        const CellArea area = CellAreaOf(model, row, column, domain.Left, domain.Top);
        if (!area.Empty()) cells.push_back(area);
      }
    workers.Run(cells.size(), [&](size_t i, unsigned worker) { TryToggleCell(model, cells[i], rule, scratch[worker]); });
  }
}

// The layout the model holds (covered part only; the fill comes last).
DisplayLayout LayoutOf(const ErrorModel& model, const FitDomain& domain, const FitTarget& target, RegisterMode mode) {
  DisplayLayout layout = EmptyLayout(domain.PixelsPerLine, domain.Lines, target);
  const PoolColors& pool = model.Pool();
  for (uint32_t y = 0; y < domain.Height; ++y) {
    const LineSlots& slots = model.Slots(y);
    for (int k = 0; k < 5; ++k) layout.Registers[domain.Top + y][k] = pool.Indices[slots[k]];
    std::copy_n(model.Values(y), domain.Width, &layout.Values[size_t{domain.Top + y} * domain.PixelsPerLine + domain.Left]);
  }
  if (mode == RegisterMode::Five) {
    // The model keeps a marked cell as 1, the layout as the cell-map file does.
    const std::vector<uint8_t>& marks = model.Marks();
    layout.InverseCellMap.resize(marks.size());
    std::transform(marks.begin(), marks.end(), layout.InverseCellMap.begin(),
                   [](uint8_t mark) { return mark != 0 ? kMarkedCell : uint8_t{0}; });
  }
  return layout;
}

// One round of the search: the marks (but in a first round, which starts from those it is given),
// every line's registers and values with the schedule's tolerance cooled by `done` (the share of the
// search behind the round; it falls to nothing over the first three quarters), then pairs of pixels
// where the values dither by error. Lines with border beside the picture keep it in register 0 for
// the band pixels.
void SearchRound(ErrorModel& model, WorkerPool& workers, std::vector<LineScratch>& scratch, const FitDomain& domain,
                 uint8_t border, const FitSchedule& schedule, const FitOptions& options, bool first, double done,
                 uint32_t seedRound) {
  if (model.FiveRegisters() && !first) MarkSweep(model, workers, domain, options.Dithering, scratch);
  LineSearchSettings settings = schedule.Settings;
  settings.Dithering = options.Dithering;
  const PoolColors& pool = model.Pool();
  if (HasSideBands(domain))
    settings.FixedFirst = int(std::find(pool.Indices.begin(), pool.Indices.end(), border) - pool.Indices.begin());
  if (first) settings.Restarts = 0;
  const double cooling = 1.0 - done / 0.75;
  settings.Tolerance = cooling > 0.0 ? float(schedule.Settings.Tolerance * cooling) : 0.0f;
  LineSweep(model, workers, scratch, settings, options.Seed, seedRound);
  if (!first && options.Dithering == Dithering::ErrorDiffusion) PairSweep(model, workers, schedule.DiagonalPairs);
}

// A layout as it is handed out: the chosen kernel's diffusion where the search dithered by error, and
// the border outside the picture.
DisplayLayout Finished(DisplayLayout layout, const FitDomain& domain, const FitTarget& target, const FitOptions& options,
                       uint8_t border) {
  if (options.Kernel && options.Dithering == Dithering::ErrorDiffusion)
    DiffuseError(layout, domain, target, *options.Kernel, options.Registers);
  FillUncovered(layout, domain, border);
  return layout;
}

// The long searches that dither against the eye's model start from the default's layout and keep a
// layout of theirs only where the eye, measured as the printed figure is, sees it no worse than the
// default's from the viewing distance and from half of it (and better from the two together), with
// a blurred figure not much higher: the model is an approximation, and a long search under it can
// trade what one distance sees for what another does.
bool SearchesFromTheDefault(const FitOptions& options) {
  return (options.Effort > 1 || options.TimeLimit > 0) && options.ViewingDistance > 0 &&
         options.Dithering == Dithering::ErrorDiffusion;
}

// The model's pool positions for a layout's registers, values and marks, line by line into a fresh
// model.
void LoadLayout(ErrorModel& model, const DisplayLayout& layout, const FitDomain& domain) {
  const PoolColors& pool = model.Pool();
  const auto position = [&](uint8_t index) {
    return uint16_t(std::find(pool.Indices.begin(), pool.Indices.end(), index) - pool.Indices.begin());
  };
  if (model.FiveRegisters())
    for (size_t cell = 0; cell < layout.InverseCellMap.size() && cell < model.Marks().size(); ++cell)
      model.Mark(int(cell)) = layout.InverseCellMap[cell] == kMarkedCell ? 1 : 0;
  for (uint32_t y = 0; y < domain.Height; ++y) {
    LineSlots slots;
    for (int k = 0; k < 5; ++k) slots[k] = position(layout.Registers[domain.Top + y][k]);
    model.CommitLine(y, slots, &layout.Values[size_t{domain.Top + y} * domain.PixelsPerLine + domain.Left]);
  }
}

// How much higher than the default's a long search's blurred figure may be. The eye from nearer
// than the viewing distance lets fine noise grow that the blur sees; on the picture set that costs
// a percent on average, but on a grey photograph a fifth, which the bound refuses.
constexpr double kLongBlurredRise = 0.1;

// How a finished layout looks from the viewing distance and from half of it, and blurred.
struct Seen {
  double Far = 0.0, Near = 0.0, Blurred = 0.0;
  bool Allowed(const Seen& plain) const {
    return Far <= plain.Far && Near <= plain.Near && Blurred <= plain.Blurred * (1.0 + kLongBlurredRise);
  }
  double Score() const { return Far + Near; }
};

FitResult LongSearch(const LinearPicture& frame, const Rect& covered, const FitTarget& target, const FitOptions& options) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  FitOptions plain = options;
  plain.Effort = 1, plain.TimeLimit = 0, plain.Progress = nullptr, plain.Better = nullptr;
  FitResult result = FitPicture(frame, covered, target, plain);
  if (result.Cancelled) return result;

  const FitDomain domain = MakeFitDomain(frame, covered);
  if (domain.Width == 0 || domain.Height == 0) return result;
  const PoolColors pool = MakePoolColors(target);
  const uint8_t border = options.Border ? *options.Border : BorderEntry(target, 0x000000);
  WorkerPool workers(options.Threads);
  const double farSamples = SamplesPerDegreeAt(options.ViewingDistance);
  const ScielabJudge far(frame, covered, farSamples, &workers), near(frame, covered, farSamples / 2, &workers);
  const auto seen = [&](const DisplayLayout& layout) {
    const LinearPicture shown = RenderLinear(layout, target);
    return Seen{far.Difference(shown), near.Difference(shown), MeasureQuality(shown, frame, covered, options.Threads)};
  };
  const Seen plainSeen = seen(result.Layout);
  Seen bestSeen = plainSeen;
  // A layout kept in place of the best so far, or nothing; each figure only while the ones before
  // it allow the layout, the costliest last.
  const auto better = [&](const DisplayLayout& layout) -> std::optional<Seen> {
    const LinearPicture shown = RenderLinear(layout, target);
    Seen candidate;
    if ((candidate.Far = far.Difference(shown)) > plainSeen.Far) return std::nullopt;
    if ((candidate.Near = near.Difference(shown)) > plainSeen.Near || !(candidate.Score() < bestSeen.Score()))
      return std::nullopt;
    candidate.Blurred = MeasureQuality(shown, frame, covered, options.Threads);
    if (!candidate.Allowed(plainSeen)) return std::nullopt;
    return candidate;
  };

  const ChannelKernels eye = EyeChannelKernels(SamplesPerDegreeAt(options.ViewingDistance * kLongModelDistance));
  const bool five = options.Registers == RegisterMode::Five;
  ErrorModel model(domain, pool, five, &workers, &eye, kEyeBlurShare, kLongPlainShare);
  LoadLayout(model, result.Layout, domain);
  std::vector<LineScratch> scratch(workers.Threads());
  const bool timed = options.TimeLimit > 0;
  const bool untilTime = timed && options.Effort <= 1;
  FitSchedule schedule = ScheduleFor(untilTime ? 2 : options.Effort);
  if (untilTime) schedule.Rounds = UINT32_MAX;
  schedule.Settings.Tolerance *= 1.0f + kEyeBlurShare;
  double bestCost = model.TotalCost();
  const double searchStart = elapsed();
  // Until a round of its own has been timed, a long round is taken to last as long as the default's
  // two together.
  double longestRound = searchStart;
  if (options.Better && !(timed && searchStart + longestRound > options.TimeLimit)) options.Better(result.Layout);
  for (uint32_t round = 0; round < schedule.Rounds; ++round) {
    const double roundStart = elapsed();
    // No round is begun that would end past the limit, as far as the rounds so far tell.
    if (timed && roundStart + longestRound > options.TimeLimit) {
      if (options.Progress) options.Progress(1.0);
      break;
    }
    const double done = untilTime ? (roundStart - searchStart) / std::max(1e-9, options.TimeLimit - searchStart)
                                  : double(round) / schedule.Rounds;
    SearchRound(model, workers, scratch, domain, border, schedule, options, false, done, round + 1);
    const double cost = model.TotalCost();
    bool improved = false;
    if (cost < bestCost) {
      bestCost = cost;
      DisplayLayout candidate = Finished(LayoutOf(model, domain, target, options.Registers), domain, target, options, border);
      if (const std::optional<Seen> candidateSeen = better(candidate)) {
        bestSeen = *candidateSeen, result.Layout = std::move(candidate), improved = true;
      }
    }
    const double now = elapsed();
    longestRound = round == 0 ? now - roundStart : std::max(longestRound, now - roundStart);
    const bool outOfTime = timed && now + longestRound > options.TimeLimit;
    if (improved && options.Better && !outOfTime && round + 1 < schedule.Rounds) options.Better(result.Layout);
    if (RoundEndsSearch(options, outOfTime, untilTime, now, round, schedule.Rounds, result)) break;
  }
  return result;
}

}  // namespace

FitResult FitPicture(const LinearPicture& frame, const Rect& covered, const FitTarget& target, const FitOptions& options) {
  if (SearchesFromTheDefault(options)) return LongSearch(frame, covered, target, options);
  const FitDomain domain = MakeFitDomain(frame, covered);
  const PoolColors pool = MakePoolColors(target);
  FitResult result;
  const uint8_t border = options.Border ? *options.Border : BorderEntry(target, 0x000000);
  if (domain.Width == 0 || domain.Height == 0) {
    result.Layout = EmptyLayout(domain.PixelsPerLine, domain.Lines, target);
    FillUncovered(result.Layout, domain, border);
    return result;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  WorkerPool workers(options.Threads);
  std::optional<ChannelKernels> eye;
  if (options.ViewingDistance > 0) eye = EyeChannelKernels(SamplesPerDegreeAt(options.ViewingDistance));
  const bool longSearch = options.Effort > 1 || options.TimeLimit > 0;
  float plainShare = 0.0f;
  // Under a rule the values are not the model's to choose: the share is left out there.
  if (eye && options.Dithering == Dithering::ErrorDiffusion)
    plainShare = longSearch ? kLongPlainShare : options.Registers == RegisterMode::Four ? kFourPlainShare : 0.0f;
  ErrorModel model(domain, pool, options.Registers == RegisterMode::Five, &workers, eye ? &*eye : nullptr,
                   kEyeBlurShare, plainShare);
  std::vector<LineScratch> scratch(workers.Threads());
  const bool five = options.Registers == RegisterMode::Five;
  if (five) ChooseInitialMarks(model, domain.Left, domain.Top);
  const bool timed = options.TimeLimit > 0;
  // A time limit without an effort asked for: the long search's rounds until the time is up.
  const bool untilTime = timed && options.Effort <= 1;
  FitSchedule schedule = ScheduleFor(untilTime ? 2 : options.Effort);
  if (untilTime) schedule.Rounds = UINT32_MAX;
  if (eye) schedule.Settings.Tolerance *= 1.0f + kEyeBlurShare;
  // With a tolerance the model may get worse for a while: the best layout seen is kept.
  DisplayLayout best;
  double bestCost = 0.0;
  double longestRound = 0.0;
  for (uint32_t round = 0; round < schedule.Rounds; ++round) {
    const double roundStart = elapsed();
    // The share of the rounds done (of the time, when the time sets the end).
    const double done = untilTime ? roundStart / options.TimeLimit : double(round) / schedule.Rounds;
    SearchRound(model, workers, scratch, domain, border, schedule, options, round == 0, done, round);
    const double cost = model.TotalCost();
    const bool improved = round == 0 || cost < bestCost;
    if (improved) bestCost = cost, best = LayoutOf(model, domain, target, options.Registers);
    const double now = elapsed();
    longestRound = std::max(longestRound, now - roundStart);
    // No round is begun that would end past the limit, as far as the rounds so far tell.
    const bool outOfTime = timed && now + longestRound > options.TimeLimit;
    // The watcher's copy is finished as the result will be; its time is kept out of the longest round
    // so that it does not make the time limit end the search early.
    if (improved && options.Better && !outOfTime && round + 1 < schedule.Rounds)
      options.Better(Finished(best, domain, target, options, border));
    // The first round assigns every line: from then on the layout is whole and may be handed back.
    if (RoundEndsSearch(options, outOfTime, untilTime, now, round, schedule.Rounds, result)) break;
  }
  result.Layout = Finished(std::move(best), domain, target, options, border);
  return result;
}

}  // namespace vexlume
