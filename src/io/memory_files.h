// The checked file layer over memory: files are byte vectors held by name, so a whole run can take
// place without touching the disk (tests, fuzzers). Failures are those of the system layer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "io/files.h"

namespace vexlume {

class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::vector<uint8_t>> files;
  std::set<std::string> directories;
  // Bytes that all writes together may still store; a write beyond it stores what fits and fails
  // with "Disk full".
  std::optional<size_t> writeCapacity;

  bool IsExistingFile(const std::string& name) override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, OpenFailure failure) override;
  std::unique_ptr<WritableFile> Create(const std::string& name) override;
  std::optional<FileIdentity> Identify(const std::string& name) override;
};

class MemoryConsole final : public Console {
 public:
  std::string text;
  void WriteLine(std::string_view line) override;
  void Flush() override {}
};

}  // namespace vexlume
