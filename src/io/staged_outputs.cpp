#include "io/staged_outputs.h"

#include <optional>

#include "io/failure.h"
#include "io/termination_cleanup.h"

namespace vexlume {

StagedOutputs::~StagedOutputs() {
  for (const Staged& staged : Staged_) Files_.Remove(staged.Temporary);
}

std::unique_ptr<WritableFile> StagedOutputs::Create(const std::string& name) {
  const OutputTarget target = Files_.Inspect(name);
  if (target.Kind != TargetKind::OtherFile) {
    std::optional<uint32_t> permissions;
    if (target.Kind == TargetKind::RegularFile) permissions = target.Permissions;
    if (auto temporary = Files_.CreateTemporaryBeside(name, permissions)) {
      Staged_.push_back({temporary->Name, name});
      return std::move(temporary->File);
    }
  }
  return Files_.Create(name);
}

void StagedOutputs::Commit() {
  if (Staged_.empty()) return;
  std::vector<std::string> targets;
  for (const Staged& staged : Staged_) targets.push_back(staged.Target);
  // Taken before the signals are held: a run that waits here can still be ended.
  const auto lock = Files_.LockFoldersOf(targets);
  HeldSignals held;
  MoveAll();
  Staged_.clear();
}

void StagedOutputs::MoveAll() {
  // The file each move replaces, under its hidden name; nothing where there was none.
  std::vector<std::optional<std::string>> backups(Staged_.size());
  // Every name back to what it held before the first `moved` moves. A backup that cannot be put back
  // stays where it is, so that its content is not lost.
  auto putBack = [&](size_t moved) {
    for (size_t undo = Staged_.size(); undo-- > 0;) {
      const std::string& target = Staged_[undo].Target;
      if (backups[undo]) {
        // A second link to a file not yet replaced: the name holds its file still. Moving the link
        // back would do nothing where a move onto the same file is allowed, and fail where it is
        // not (a file that another program holds open), leaving the link behind.
        const std::optional<FileIdentity> kept = Files_.Identify(*backups[undo]);
        if (kept && kept == Files_.Identify(target)) {
          Files_.Remove(*backups[undo]);
          continue;
        }
        try {
          Files_.Rename(*backups[undo], target);
          Files_.Remove(*backups[undo]);
        } catch (const Failure&) {
        }
      } else if (undo < moved) {
        Files_.Remove(target);
      }
    }
  };
  for (size_t index = 0; index < Staged_.size(); ++index) {
    const std::string& target = Staged_[index].Target;
    if (Files_.Inspect(target).Kind != TargetKind::RegularFile) continue;
    int errorNumber = 0;
    backups[index] = Files_.KeepBackup(target, errorNumber);
    if (!backups[index]) {
      putBack(0);
      throw SystemFailure(errorNumber, FileOperation::Rename)
          .NamingFile(target)
          .WithDetail("its content cannot be kept while the outputs are moved into place");
    }
  }
  for (size_t moved = 0; moved < Staged_.size(); ++moved) {
    try {
      Files_.Rename(Staged_[moved].Temporary, Staged_[moved].Target);
    } catch (const Failure&) {
      putBack(moved);
      throw;
    }
  }
  for (const auto& backup : backups)
    if (backup) Files_.Remove(*backup);
}

void WriteOutput(StagedOutputs& outputs, const std::string& name, const void* bytes, size_t count) {
  auto file = outputs.Create(name);
  file->Write(bytes, count);
  file->Close();
}

}  // namespace vexlume
