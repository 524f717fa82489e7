// The output files of one run, all or nothing. Each output is written to a temporary file beside its
// name and moved onto that name only when the whole set is complete (Commit), keeping the permission
// bits of the file it replaces; a set dropped before that removes its temporaries, so a failed run
// leaves every existing file as it was and no temporary behind.
//
// Commit moves the set as one:
// - it first takes the advisory lock of every folder the outputs lie in (FileSystem::LockFoldersOf:
//   flock on the folder itself, so no lock file is made or left), so that two runs writing the same
//   names one after the other leave one run's whole set, never a mix of both;
// - the moves run with the terminating signals held (io/termination_cleanup.h): a signal that comes
//   during them ends the process only once they are all done or all undone;
// - every file that a move replaces is kept under a hidden second name until all moves are done: if
//   a move fails, the outputs already moved are put back (or removed, where there was no file), so
//   that every name holds what it held before, and the failure goes on its way.
// A signal that ends the process while the outputs are written removes the temporaries (SIGTERM,
// SIGHUP, SIGQUIT, and SIGINT where the program has no handler of its own; see
// io/termination_cleanup.h): the temporaries are registered for that by SystemFileSystem.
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
  explicit StagedOutputs(FileSystem& files) : Files_(files) {}
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  ~StagedOutputs();

  // The file to write the output `name` into; the caller writes it whole and closes it.
  std::unique_ptr<WritableFile> Create(const std::string& name);
  // Moves every temporary onto its name, in the order they were created, all or none.
  void Commit();

 private:
  struct Staged {
    std::string Temporary;
    std::string Target;
  };
  void MoveAll();
  FileSystem& Files_;
  std::vector<Staged> Staged_;
};

// Writes `bytes` as the output `name` of `outputs`, in one write.
void WriteOutput(StagedOutputs& outputs, const std::string& name, const void* bytes, size_t count);

}  // namespace vexlume
