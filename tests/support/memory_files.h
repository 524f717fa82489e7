// The checked file layer over memory: files are byte vectors held by name, so a whole run can take
// place without touching the disk (tests, fuzzers). Failures are those of the system layer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "io/files.h"

namespace vexlume {

// The error number of a failing rename (failingRename): EIO, or on Windows ERROR_IO_DEVICE.
#ifdef _WIN32
inline constexpr int kMemoryDeviceError = 1117;
#else
inline constexpr int kMemoryDeviceError = 5;
#endif

class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::vector<uint8_t>> Files;
  std::set<std::string> Directories;
  // Permission bits of files that have other bits than kNewFilePermissions.
  std::map<std::string, uint32_t> Permissions;
  // Bytes that all writes together may still store; a write beyond it stores what fits and fails
  // with "Disk full".
  std::optional<size_t> WriteCapacity;
  // The write (counted from 0 over all files) that fails with "Disk full", storing nothing.
  std::optional<size_t> FailingWrite;
  size_t WritesDone = 0;
  // False: like a directory that the run may not write in, no temporary file can be made.
  bool TemporariesAllowed = true;
  // Names that are devices (like /dev/null): what is written to them is kept in deviceBytes, from
  // their last creation on, and no file appears.
  std::set<std::string> Devices;
  std::map<std::string, std::vector<uint8_t>> DeviceBytes;
  // The rename (counted from 0) that fails, changing nothing.
  std::optional<size_t> FailingRename;
  size_t RenamesDone = 0;
  // False: folders cannot be locked (LockFoldersOf gives nothing).
  bool FoldersLockable = true;
  size_t LocksTaken = 0;

  static constexpr uint32_t kNewFilePermissions = 0644;

  bool IsExistingFile(const std::string& name) override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, OpenFailure failure) override;
  std::unique_ptr<WritableFile> Create(const std::string& name) override;
  std::optional<FileIdentity> Identify(const std::string& name) override;
  OutputTarget Inspect(const std::string& name) override;
  std::optional<Temporary> CreateTemporaryBeside(const std::string& name,
                                                 std::optional<uint32_t> permissions) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Remove(const std::string& name) noexcept override;
  // A folder is missing only when it is a file: any other is taken to exist.
  FolderCheck CheckFolderOf(const std::string& name) override;
  std::optional<std::string> KeepBackup(const std::string& name, int& errorNumber) override;
  std::unique_ptr<OutputLock> LockFoldersOf(const std::vector<std::string>& names) override;

  uint32_t PermissionsOf(const std::string& name) const;

 private:
  std::unique_ptr<WritableFile> OpenWritable(const std::string& storedAs, const std::string& shownAs);
  unsigned TemporariesMade_ = 0;
};

// A file system that passes every operation to another, for tests that watch or change a few of them
// (count the bytes read, fail a rename, raise a signal on an open) and leave the rest as they are.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : Inner_(inner) {}
  bool IsExistingFile(const std::string& name) override { return Inner_.IsExistingFile(name); }
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, OpenFailure failure) override {
    return Inner_.OpenForReading(name, failure);
  }
  std::unique_ptr<WritableFile> Create(const std::string& name) override { return Inner_.Create(name); }
  std::optional<FileIdentity> Identify(const std::string& name) override { return Inner_.Identify(name); }
  OutputTarget Inspect(const std::string& name) override { return Inner_.Inspect(name); }
  std::optional<Temporary> CreateTemporaryBeside(const std::string& name,
                                                 std::optional<uint32_t> permissions) override {
    return Inner_.CreateTemporaryBeside(name, permissions);
  }
  void Rename(const std::string& from, const std::string& to) override { Inner_.Rename(from, to); }
  void Remove(const std::string& name) noexcept override { Inner_.Remove(name); }
  FolderCheck CheckFolderOf(const std::string& name) override { return Inner_.CheckFolderOf(name); }
  std::optional<std::string> KeepBackup(const std::string& name, int& errorNumber) override {
    return Inner_.KeepBackup(name, errorNumber);
  }
  std::unique_ptr<OutputLock> LockFoldersOf(const std::vector<std::string>& names) override {
    return Inner_.LockFoldersOf(names);
  }

 protected:
  FileSystem& Inner_;
};

class MemoryConsole final : public Console {
 public:
  std::string Text;
  void WriteLine(std::string_view line) override;
  void Flush() override {}
};

}  // namespace vexlume
