#include "fitter/fit_program.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "app/run_guard.h"
#include "convert/convert_image.h"
#include "fit/fit.h"
#include "fitter/fit_command_line.h"
#include "fitter/fit_progress.h"
#include "fitter/reading_room.h"
#include "fitter/side_by_side.h"
#include "fitting/fit_files.h"
#include "fitting/fit_picture.h"
#include "image/image.h"
#include "io/failure.h"
#include "io/file_names.h"
#include "io/output_checks.h"
#include "io/staged_outputs.h"

namespace vexlume {
namespace {

// The display files: all three, or the bitmap file alone when it goes to a device.
std::vector<NamedOutput> DisplayOutputsOf(const FitCommand& command, BitmapTarget target) {
  const DisplayFileNames names = CompanionNames(command.OutputFile);
  if (target == BitmapTarget::Device) return {{"bitmap file", names.Bitmap}};
  return {{"bitmap file", names.Bitmap}, {"register-table file", names.Registers}, {"cell-map file", names.Cells}};
}

std::vector<NamedOutput> OutputsOf(const FitCommand& command, BitmapTarget target = BitmapTarget::File) {
  std::vector<NamedOutput> outputs = DisplayOutputsOf(command, target);
  if (!command.PreviewFile.empty()) outputs.push_back({"preview", command.PreviewFile});
  if (!command.PictureFile.empty()) outputs.push_back({"picture", command.PictureFile});
  if (!command.MapFile.empty()) outputs.push_back({"colour map", command.MapFile});
  return outputs;
}

// What the run guard answers the fitter's stops with.
const ProgramInfo& FitterProgram() {
  static const ProgramInfo program{"vexlume-fit", ShowFitUsage, LineEnd::Lf, NotFoundLine::OnErrors};
  return program;
}

// Where a picture's fit reads and writes, and the run's Ctrl-C.
struct FitContext {
  FileSystem& Files;
  vexlume::Console& Console;
  const ErrorOutput& Errors;
  ProgressDisplay Progress;
  const std::atomic<bool>& Interrupted;
};

// What a Ctrl-C leaves on standard error before the best so far is written.
constexpr const char* kInterruptedLine = "vexlume-fit: interrupted; writing the best picture found so far\n";

// The fit, drawing its progress on a terminal and stopping early with its best result on Ctrl-C.
FittedFrame FitFrame(const FramedPicture& framed, const FitCommand& command, const FitContext& run) {
  ProgressBar bar(run.Errors);
  FitHooks hooks;
  hooks.Cancel = &run.Interrupted;
  if (run.Progress == ProgressDisplay::Shown && command.Depth != PixelDepth::OneBit)
    hooks.Progress = [&](double fraction) { bar.Show(fraction); };
  FittedFrame fitted = FitFramed(framed, command, hooks);
  bar.Finish();
  if (run.Interrupted.load()) run.Errors(kInterruptedLine);
  return fitted;
}

// A fit with the PNG files it was asked for made: everything its outputs need.
struct FitOutputs {
  FittedFrame Fit;
  std::vector<uint8_t> Preview, Picture, Map;
};

FitOutputs EncodeOutputs(const FitCommand& command, FittedFrame fit) {
  FitOutputs outputs{std::move(fit), {}, {}, {}};
  const FitFiles& fitted = outputs.Fit.Fitted;
  if (!command.PreviewFile.empty())
    outputs.Preview =
        PreviewPngBytes(command.PreviewFile, fitted.Shown, DisplayableTarget(command.TargetPalette).Palette);
  if (!command.PictureFile.empty()) outputs.Picture = IndexedPngBytes(command.PictureFile, fitted.Picture);
  if (!command.MapFile.empty() && fitted.Map.Width() != 0) outputs.Map = IndexedPngBytes(command.MapFile, fitted.Map);
  return outputs;
}

// Before the picture is read and the search begins: no bitmap file over a picture or over a file
// that the run reads, and room for every output where it is named.
void CheckOutputs(FileSystem& files, const FitCommand& command, BitmapTarget target,
                  const std::vector<FileIdentity>& filesRead) {
  const std::vector<NamedOutput> outputs = OutputsOf(command, target);
  RefusePictureTarget(files, outputs.front());
  RefuseClashingOutputs(files, outputs, filesRead);
  CheckOutputFolders(files, outputs);
}

// A picture's outputs written, all or none, and then its report lines; `heading`, when given, goes
// before them.
void WriteFit(const FitCommand& command, const FitOutputs& outputs, BitmapTarget bitmapTarget, const FitContext& run,
              const std::string& heading = {}) {
  const FitFiles& fitted = outputs.Fit.Fitted;
  StagedOutputs staged(run.Files);
  StageDisplayFiles(staged, CompanionNames(command.OutputFile), fitted.Files, bitmapTarget);
  if (!command.PreviewFile.empty())
    WriteOutput(staged, command.PreviewFile, outputs.Preview.data(), outputs.Preview.size());
  if (!command.PictureFile.empty())
    WriteOutput(staged, command.PictureFile, outputs.Picture.data(), outputs.Picture.size());
  if (!command.MapFile.empty() && !outputs.Map.empty())
    WriteOutput(staged, command.MapFile, outputs.Map.data(), outputs.Map.size());
  staged.Commit();

  if (!heading.empty()) run.Console.WriteLine(heading);
  for (const std::string& line : fitted.Report) run.Console.WriteLine(line);
  run.Console.WriteLine(DifferenceLine(outputs.Fit.Difference, command.Distance));
}

// One picture fitted and its outputs written. After a Ctrl-C the outputs are still written, whole,
// and the run then stops as Interrupted.
void FitOnePicture(const FitCommand& command, BitmapTarget bitmapTarget, const FitContext& run) {
  SettingsFrame builder(command, command.InputFile);
  // By its content: a photograph's name often says less than its bytes.
  for (const std::string& warning :
       ReadPictureColors(run.Files, command.InputFile, builder, PictureReading{.Orient = command.Orient}))
    run.Errors("Warning: " + warning + "\n");
  const FramedPicture framed = builder.Take();
  WriteFit(command, EncodeOutputs(command, FitFrame(framed, command, run)), bitmapTarget, run);
  if (run.Interrupted.load()) throw Interrupted{};
}

// The command line's one picture.
void RunSingle(const FitCommand& command, FileSystem& files, Console& console, const ErrorOutput& errors,
               ProgressDisplay progress) {
  std::vector<FileIdentity> filesRead = command.PalettesRead;
  if (auto identity = files.Identify(command.InputFile)) filesRead.push_back(*identity);
  // A device takes the bitmap only: no companions beside it.
  const BitmapTarget bitmapTarget = BitmapTargetOf(files, command.OutputFile);
  CheckOutputs(files, command, bitmapTarget, filesRead);
  InterruptWatch interrupt;
  FitOnePicture(command, bitmapTarget, {files, console, errors, progress, interrupt.Requested()});
}

// The name of an input without its folder and extension: what its outputs in the folder are called.
std::string StemOf(const std::string& input) {
  const std::string name = input.substr(FolderPartOf(input).size());
  return name.substr(0, name.size() - ExtensionOf(name).size());
}

// `ending` of an --out-dir run's option `option` put after a picture's `path` (DIR/NAME): one file a
// picture, in the folder.
std::string WithEnding(const std::string& path, const std::string& option, const std::string& ending) {
  if (ending.empty()) return {};
  if (ending.find_first_of(kFolderEnds) != std::string::npos)
    throw UsageError{"with --out-dir, the option " + option +
                     " takes the ending of each picture's file, a name without a folder, not \"" + ending + "\""};
  return path + "-" + ending;
}

// The command of each input of an --out-dir run: DIR/NAME.mic with .col and .inv, DIR/NAME-view.png
// for --preview view.png, and so --picture and --map.
std::vector<FitCommand> PictureCommands(const FitCommand& batch) {
  const std::string folder = batch.OutDir.back() == '/' ? batch.OutDir : batch.OutDir + "/";
  std::vector<FitCommand> commands;
  for (const std::string& input : batch.InputFiles) {
    FitCommand command = batch;
    command.OutDir.clear();
    command.InputFiles.clear();
    command.InputFile = input;
    const std::string path = folder + StemOf(input);
    command.OutputFile = path + ".mic";
    command.PreviewFile = WithEnding(path, "--preview", batch.PreviewFile);
    command.PictureFile = WithEnding(path, "--picture", batch.PictureFile);
    command.MapFile = WithEnding(path, "--map", batch.MapFile);
    commands.push_back(std::move(command));
  }
  return commands;
}

// Two pictures whose outputs have one name (a.jpg and a.png, or one input named twice) would
// overwrite each other: refused, naming both. Names that differ only in letter case count as one,
// as they do between a run's own outputs.
void RefuseCollidingPictures(const std::vector<FitCommand>& commands) {
  std::map<std::string, size_t> owners;
  for (size_t i = 0; i < commands.size(); ++i)
    for (const NamedOutput& output : OutputsOf(commands[i])) {
      const auto [owner, added] = owners.emplace(UpperCase(output.Name), i);
      if (!added && owner->second != i)
        throw UsageError{"the pictures \"" + commands[owner->second].InputFile + "\" and \"" + commands[i].InputFile +
                         "\" would both be written to \"" + output.Name + "\""};
    }
}

// The stored pixels that the decoders of the pictures in flight may hold at once: about four
// photographs of 12 megapixels. What a decoder keeps of a picture grows with them, while the frame
// it is read into does not.
constexpr uint64_t kPixelsReadAtOnce = 50'000'000;

// A picture of an --out-dir run on its way: opened on the run's thread, read and fitted on a thread
// of its own, written and reported on the run's thread again, in the order of the command line.
struct BatchPicture {
  std::unique_ptr<ReadableFile> File;
  std::exception_ptr OpenFailure;
  std::vector<std::string> Warnings;
  std::optional<FitOutputs> Outputs;
  bool Interrupted = false;  // the Ctrl-C had come when its fit ended
  std::atomic<double> Fraction{0};
};

// The threads of an --out-dir run: as many pictures at once as there are threads, up to all of
// them, each fitted with its share (the whole budget for one alone). The bytes of a fit do not
// depend on its threads.
struct BatchThreads {
  unsigned AtOnce = 1;
  std::vector<unsigned> Shares;  // 0 where the picture keeps the command line's
};

BatchThreads ShareThreads(const FitCommand& batch, size_t pictures) {
  const unsigned budget = batch.Threads != 0 ? batch.Threads : UsableCores();
  BatchThreads threads;
  threads.AtOnce = unsigned(std::max<size_t>(1, std::min<size_t>(pictures, budget)));
  threads.Shares.assign(pictures, 0);
  if (threads.AtOnce > 1)
    for (size_t i = 0; i < pictures; ++i)
      threads.Shares[i] = budget / threads.AtOnce + (i < budget % threads.AtOnce ? 1 : 0);
  return threads;
}

// Every input of an --out-dir run, fitted side by side and written and reported one after the other
// in their order, as if each were fitted alone. A picture that fails is reported and the others go
// on; the run then ends with kRunFailed, naming those that failed. Ctrl-C keeps the best of every
// picture being fitted and starts no other.
void RunBatch(const FitCommand& batch, const std::string& module, FileSystem& files, Console& console,
              const ErrorOutput& errors, ProgressDisplay progress) {
  std::vector<FitCommand> commands = PictureCommands(batch);
  RefuseCollidingPictures(commands);
  // No picture's outputs may overwrite any picture of the run.
  std::vector<FileIdentity> filesRead = batch.PalettesRead;
  for (const std::string& input : batch.InputFiles)
    if (auto identity = files.Identify(input)) filesRead.push_back(*identity);
  for (const FitCommand& command : commands) CheckOutputs(files, command, BitmapTarget::File, filesRead);
  const BatchThreads threads = ShareThreads(batch, commands.size());
  for (size_t i = 0; i < commands.size(); ++i)
    if (threads.Shares[i] != 0) commands[i].Threads = threads.Shares[i];

  InterruptWatch interrupt;
  const FitContext run{files, console, errors, progress, interrupt.Requested()};
  ReadingRoom room(kPixelsReadAtOnce);
  std::vector<BatchPicture> pictures(commands.size());
  std::vector<std::string> failed;
  bool interruptionTold = false;
  std::optional<ProgressBar> bar;

  SideBySideSteps steps;
  // Only this thread touches the file system; a picture's thread reads nothing but its own open file.
  steps.Begin = [&](size_t i) {
    const std::string& input = commands[i].InputFile;
    try {
      pictures[i].File = ReadWhole(files.OpenForReading(input, OpenFailure::CannotOpenFile), kWholeFileLimit);
    } catch (const Failure& failure) {
      pictures[i].OpenFailure = std::make_exception_ptr(failure.NamingFile(input));
    } catch (...) {
      pictures[i].OpenFailure = std::current_exception();
    }
  };
  steps.Work = [&](size_t i, const std::atomic<bool>& cancel) {
    BatchPicture& picture = pictures[i];
    const FitCommand& command = commands[i];
    if (picture.OpenFailure) std::rethrow_exception(picture.OpenFailure);
    SettingsFrame builder(command, command.InputFile);
    try {
      SinkInRoom frame(builder, room);
      // By its content: a photograph's name often says less than its bytes.
      picture.Warnings = ReadPictureColors(*picture.File, frame, PictureReading{.Orient = command.Orient});
      picture.File->Close();
    } catch (const Failure& failure) {
      throw failure.NamingFile(command.InputFile);
    }
    picture.File.reset();
    const FramedPicture framed = builder.Take();
    FitHooks hooks;
    hooks.Cancel = &cancel;
    if (progress == ProgressDisplay::Shown && command.Depth != PixelDepth::OneBit)
      hooks.Progress = [&picture](double fraction) { picture.Fraction.store(fraction); };
    FittedFrame fit = FitFramed(framed, command, hooks);
    picture.Interrupted = interrupt.Requested().load();
    picture.Outputs = EncodeOutputs(command, std::move(fit));
  };
  if (progress == ProgressDisplay::Shown)
    steps.Waiting = [&](size_t i, bool first) {
      if (first) {
        errors("vexlume-fit: " + std::to_string(i + 1) + " of " + std::to_string(commands.size()) + ": " +
               commands[i].InputFile + "\n");
        bar.emplace(errors);
      }
      if (commands[i].Depth != PixelDepth::OneBit) bar->Show(pictures[i].Fraction.load());
    };
  steps.Finish = [&](size_t i, std::exception_ptr failure) {
    if (bar) bar->Finish();
    bar.reset();
    BatchPicture& picture = pictures[i];
    const std::string& input = commands[i].InputFile;
    const int status = RunGuarded(
        FitterProgram(),
        [&] {
          for (const std::string& warning : picture.Warnings) errors("Warning: " + warning + "\n");
          if (failure) std::rethrow_exception(failure);
          // Told once, however many pictures were being fitted.
          if (picture.Interrupted && !interruptionTold) errors(kInterruptedLine);
          interruptionTold = interruptionTold || picture.Interrupted;
          WriteFit(commands[i], *picture.Outputs, BitmapTarget::File, run, "Picture: " + input);
        },
        module, console, errors);
    picture.Outputs.reset();
    picture.Warnings.clear();
    if (status != 0) failed.push_back(input);
  };
  RunSideBySide(commands.size(), threads.AtOnce, interrupt.Requested(), steps);

  if (interrupt.Requested().load()) throw Interrupted{};
  if (failed.empty()) return;
  std::string names;
  for (const std::string& input : failed) names += (names.empty() ? "\"" : ", \"") + input + "\"";
  throw OrderlyStop(kRunFailed, std::to_string(failed.size()) + " of " + std::to_string(commands.size()) +
                                    " pictures not fitted: " + names);
}

}  // namespace

void RunFit(FileSystem& files, Console& console, const ErrorOutput& errors, const std::vector<std::string>& arguments,
            ProgressDisplay progress, const std::string& module) {
  const FitCommand command = ReadFitCommandLine(files, arguments);
  if (command.OutDir.empty()) {
    RunSingle(command, files, console, errors, progress);
  } else {
    RunBatch(command, module, files, console, errors, progress);
  }
}

int RunFitter(const std::vector<std::string>& arguments, const std::string& module, FileSystem& files,
              Console& console, const ErrorOutput& errors, ProgressDisplay progress) {
  return RunGuarded(
      FitterProgram(), [&] { RunFit(files, console, errors, arguments, progress, module); }, module, console,
      errors);
}

}  // namespace vexlume
