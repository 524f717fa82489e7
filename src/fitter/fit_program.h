// vexlume-fit: any picture (PNG, BMP or JPEG) fitted to the display, written as the three files of
// vexlume, made by vexlume's own conversion of the picture and colour map that the fit chose.
//
// The run reads the picture into the display's frame, fits it, converts the fit in memory, and writes
// every output (the three files, and on request the preview, the picture and the colour map) through
// staged outputs, so that a run that fails leaves every file as it was. Standard output has vexlume's
// two report lines and the fit's difference from the picture. With --out-dir it does so for each
// input, several side by side, each picture's lines after a line "Picture: NAME" in the order of the
// command line.
#pragma once

#include <string>
#include <vector>

#include "app/run_guard.h"
#include "io/files.h"

namespace vexlume {

// The fit of the command line's picture, or with --out-dir of each of its pictures; `module` names
// the program in the report of a picture that fails.
void RunFit(FileSystem& files, Console& console, const ErrorOutput& errors, const std::vector<std::string>& arguments,
            ProgressDisplay progress, const std::string& module);

// RunFit with every stop and failure turned into an exit status, failures reported to `errors`:
// kInterrupted after a Ctrl-C (the outputs written first), kRunFailed when a picture of an --out-dir
// run failed. The progress is drawn on `errors` when `progress` says so (when standard error is a
// terminal).
int RunFitter(const std::vector<std::string>& arguments, const std::string& module, FileSystem& files,
              Console& console, const ErrorOutput& errors, ProgressDisplay progress = ProgressDisplay::Hidden);

}  // namespace vexlume
