#include "fitter/fit_program.h"

#include <atomic>
#include <map>
#include <utility>

#include "app/run_guard.h"
#include "convert/convert_image.h"
#include "fit/fit.h"
#include "fitter/fit_command_line.h"
#include "fitter/fit_progress.h"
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
  if (target == BitmapTarget::Device) return {{"bitmap file", names.bitmap}};
  return {{"bitmap file", names.bitmap}, {"register-table file", names.registers}, {"cell-map file", names.cells}};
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
  FileSystem& files;
  Console& console;
  const ErrorOutput& errors;
  ProgressDisplay progress;
  const std::atomic<bool>& interrupted;
};

// The fit, drawing its progress on a terminal and stopping early with its best result on Ctrl-C.
FittedFrame FitFrame(const FramedPicture& framed, const FitCommand& command, const FitContext& run) {
  ProgressBar bar(run.errors);
  FitHooks hooks;
  hooks.cancel = &run.interrupted;
  if (run.progress == ProgressDisplay::Shown && command.Depth != PixelDepth::OneBit)
    hooks.progress = [&](double fraction) { bar.Show(fraction); };
  FittedFrame fitted = FitFramed(framed, command, hooks);
  bar.Finish();
  if (run.interrupted.load()) run.errors("vexlume-fit: interrupted; writing the best picture found so far\n");
  return fitted;
}

void WritePreview(StagedOutputs& outputs, const std::string& name, const DisplayPicture& shown,
                  const Palette& palette) {
  const std::vector<uint8_t> png = PreviewPngBytes(name, shown, palette);
  WriteOutput(outputs, name, png.data(), png.size());
}

void WritePng(StagedOutputs& outputs, const std::string& name, const IndexedImage& picture) {
  const std::vector<uint8_t> png = IndexedPngBytes(name, picture);
  WriteOutput(outputs, name, png.data(), png.size());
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

// One picture fitted and its outputs written; `heading`, when given, goes before its report lines.
// After a Ctrl-C the outputs are still written, whole, and the run then stops as Interrupted.
void FitOnePicture(const FitCommand& command, BitmapTarget bitmapTarget, const FitContext& run,
                   const std::string& heading = {}) {
  SettingsFrame builder(command, command.InputFile);
  // By its content: a photograph's name often says less than its bytes.
  for (const std::string& warning :
       ReadPictureColors(run.files, command.InputFile, builder, PictureReading{.orient = command.Orient}))
    run.errors("Warning: " + warning + "\n");
  const FramedPicture framed = builder.Take();
  const FitTarget target = DisplayableTarget(command.TargetPalette);
  const FittedFrame fit = FitFrame(framed, command, run);
  const FitFiles& fitted = fit.fitted;

  StagedOutputs outputs(run.files);
  StageDisplayFiles(outputs, CompanionNames(command.OutputFile), fitted.files, bitmapTarget);
  if (!command.PreviewFile.empty()) WritePreview(outputs, command.PreviewFile, fitted.shown, target.palette);
  if (!command.PictureFile.empty()) WritePng(outputs, command.PictureFile, fitted.picture);
  if (!command.MapFile.empty() && fitted.map.Width() != 0) WritePng(outputs, command.MapFile, fitted.map);
  outputs.Commit();

  if (!heading.empty()) run.console.WriteLine(heading);
  for (const std::string& line : fitted.report) run.console.WriteLine(line);
  run.console.WriteLine(DifferenceLine(fit.difference, command.Distance));
  if (run.interrupted.load()) throw Interrupted{};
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

// What ends the folder part of a name: on Windows a backslash or a drive's colon as well.
#ifdef _WIN32
constexpr const char* kFolderEnds = "/\\:";
#else
constexpr const char* kFolderEnds = "/";
#endif

// The name of an input without its folder and extension: what its outputs in the folder are called.
std::string StemOf(const std::string& input) {
  const size_t slash = input.find_last_of(kFolderEnds);
  const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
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
      const auto [owner, added] = owners.emplace(UpperCase(output.name), i);
      if (!added && owner->second != i)
        throw UsageError{"the pictures \"" + commands[owner->second].InputFile + "\" and \"" + commands[i].InputFile +
                         "\" would both be written to \"" + output.name + "\""};
    }
}

// Every input of an --out-dir run, one after the other. A picture that fails is reported and the
// others go on; the run then ends with kRunFailed, naming those that failed. Ctrl-C keeps the
// current picture's best and starts no other.
void RunBatch(const FitCommand& batch, const std::string& module, FileSystem& files, Console& console,
              const ErrorOutput& errors, ProgressDisplay progress) {
  const std::vector<FitCommand> commands = PictureCommands(batch);
  RefuseCollidingPictures(commands);
  // No picture's outputs may overwrite any picture of the run.
  std::vector<FileIdentity> filesRead = batch.PalettesRead;
  for (const std::string& input : batch.InputFiles)
    if (auto identity = files.Identify(input)) filesRead.push_back(*identity);
  for (const FitCommand& command : commands) CheckOutputs(files, command, BitmapTarget::File, filesRead);

  InterruptWatch interrupt;
  const FitContext run{files, console, errors, progress, interrupt.Requested()};
  std::vector<std::string> failed;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (interrupt.Requested().load()) throw Interrupted{};
    const std::string& input = commands[i].InputFile;
    if (progress == ProgressDisplay::Shown)
      errors("vexlume-fit: " + std::to_string(i + 1) + " of " + std::to_string(commands.size()) + ": " + input + "\n");
    const int status = RunGuarded(
        FitterProgram(), [&] { FitOnePicture(commands[i], BitmapTarget::File, run, "Picture: " + input); }, module,
        console, errors);
    if (status == kInterrupted) throw Interrupted{};
    if (status != 0) failed.push_back(input);
  }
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
