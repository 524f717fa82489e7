#include "io/staged_outputs.h"

#include <optional>

namespace vexlume {

StagedOutputs::~StagedOutputs() {
  for (const Staged& staged : staged_) files_.Remove(staged.temporary);
}

std::unique_ptr<WritableFile> StagedOutputs::Create(const std::string& name) {
  const OutputTarget target = files_.Inspect(name);
  if (target.kind != TargetKind::OtherFile) {
    std::optional<uint32_t> permissions;
    if (target.kind == TargetKind::RegularFile) permissions = target.permissions;
    if (auto temporary = files_.CreateTemporaryBeside(name, permissions)) {
      staged_.push_back({temporary->name, name});
      return std::move(temporary->file);
    }
  }
  return files_.Create(name);
}

void StagedOutputs::Commit() {
  while (!staged_.empty()) {
    const Staged staged = staged_.front();
    files_.Rename(staged.temporary, staged.target);
    staged_.erase(staged_.begin());
  }
}

void WriteOutput(StagedOutputs& outputs, const std::string& name, const void* bytes, size_t count) {
  auto file = outputs.Create(name);
  file->Write(bytes, count);
  file->Close();
}

}  // namespace vexlume
