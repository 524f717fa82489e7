// vexlume-fit: any picture (PNG, BMP or JPEG) fitted to the display, written as the three files of
// vexlume, made by vexlume's own conversion of the picture and colour map that the fit chose.
//
// The run reads the picture into the display's frame, fits it, converts the fit in memory, and writes
// every output (the three files, and on request the preview, the picture and the colour map) through
// staged outputs, so that a run that fails leaves every file as it was. Standard output has vexlume's
// two report lines and the fit's difference from the picture.
#pragma once

#include <string>
#include <vector>

#include "io/files.h"

namespace vexlume {

// Whether the run draws its progress on standard error (when it is a terminal).
enum class ProgressDisplay { Hidden, Shown };

void RunFit(FileSystem& files, Console& console, const ErrorOutput& errors, const std::vector<std::string>& arguments,
            ProgressDisplay progress);

// RunFit with every stop and failure turned into an exit status, failures reported to `errors`.
int RunFitter(const std::vector<std::string>& arguments, const std::string& module, FileSystem& files,
              Console& console, const ErrorOutput& errors, ProgressDisplay progress = ProgressDisplay::Hidden);

}  // namespace vexlume
