// The output files of one run, all or nothing. Each output is written to a temporary file beside its
// name and moved onto that name only when the whole set is complete (Commit), keeping the permission
// bits of the file it replaces; a set dropped before that removes its temporaries, so a failed run
// leaves every existing file as it was and no temporary behind.
//
// Targets that are not regular files (devices such as /dev/null, FIFOs, symbolic links) are written
// directly, as is a target in a directory where no temporary can be made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/files.h"

namespace vexlume {

class StagedOutputs {
 public:
  explicit StagedOutputs(FileSystem& files) : files_(files) {}
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  ~StagedOutputs();

  // The file to write the output `name` into; the caller writes it whole and closes it.
  std::unique_ptr<WritableFile> Create(const std::string& name);
  // Moves every temporary onto its name, in the order they were created.
  void Commit();

 private:
  struct Staged {
    std::string temporary;
    std::string target;
  };
  FileSystem& files_;
  std::vector<Staged> staged_;
};

// Writes `bytes` as the output `name` of `outputs`, in one write.
void WriteOutput(StagedOutputs& outputs, const std::string& name, const void* bytes, size_t count);

}  // namespace vexlume
