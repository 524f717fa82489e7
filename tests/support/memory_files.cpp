#include "support/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "io/failure.h"

namespace vexlume {
namespace {

// The system's error numbers that the file layer would meet, in the form it has them: errno, or on
// Windows the system's own codes.
#ifdef _WIN32
constexpr int kNoSuchFile = 2;       // ERROR_FILE_NOT_FOUND
constexpr int kIsADirectory = 5;     // ERROR_ACCESS_DENIED, what opening a folder as a file gives
constexpr int kNotADirectory = 267;  // ERROR_DIRECTORY
constexpr int kAccessDenied = 5;     // ERROR_ACCESS_DENIED
#else
constexpr int kNoSuchFile = ENOENT;
constexpr int kIsADirectory = EISDIR;
constexpr int kNotADirectory = ENOTDIR;
constexpr int kAccessDenied = EACCES;
#endif

}  // namespace

namespace {

class MemoryReadableFile final : public ReadableFile {
 public:
  MemoryReadableFile(std::string name, const std::vector<uint8_t>& bytes)
      : ReadableFile(std::move(name)), Bytes_(bytes) {}
  uint64_t Size() override { return Bytes_.size(); }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= Bytes_.size()) return 0;
    const size_t delivered = std::min<uint64_t>(count, Bytes_.size() - offset);
    if (delivered != 0) std::memcpy(buffer, Bytes_.data() + offset, delivered);
    return delivered;
  }
  void Close() override {}

 private:
  const std::vector<uint8_t>& Bytes_;
};

class MemoryWritableFile final : public WritableFile {
 public:
  MemoryWritableFile(std::string name, std::vector<uint8_t>& bytes, MemoryFileSystem& owner)
      : WritableFile(std::move(name)), Bytes_(bytes), Owner_(owner) {}
  void Write(const void* data, size_t count) override {
    if (Owner_.FailingWrite && Owner_.WritesDone++ == *Owner_.FailingWrite) Fail();
    const auto* first = static_cast<const uint8_t*>(data);
    size_t stored = count;
    if (Owner_.WriteCapacity) stored = std::min(count, *Owner_.WriteCapacity);
    Bytes_.insert(Bytes_.end(), first, first + stored);
    if (Owner_.WriteCapacity) *Owner_.WriteCapacity -= stored;
    if (stored != count) Fail();
  }
  void Close() override {}

 private:
  [[noreturn]] void Fail() { throw InOutFailure(kDiskFull).NamingFile(Name()); }

  std::vector<uint8_t>& Bytes_;
  MemoryFileSystem& Owner_;
};

std::string DirectoryOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

bool MemoryFileSystem::IsExistingFile(const std::string& name) { return Files.count(name) != 0; }

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForReading(const std::string& name, OpenFailure failure) {
  const auto found = Files.find(name);
  if (found != Files.end()) return std::make_unique<MemoryReadableFile>(name, found->second);
  const int errorNumber = Directories.count(name) ? kIsADirectory : kNoSuchFile;
  if (failure == OpenFailure::CannotOpenFile) ThrowCannotOpenFile("/" + name, SystemErrorText(errorNumber));
  throw SystemFailure(errorNumber, FileOperation::OpenForReading).NamingFile(name);
}

std::unique_ptr<WritableFile> MemoryFileSystem::OpenWritable(const std::string& storedAs, const std::string& shownAs) {
  auto& bytes = Files[storedAs];
  bytes.clear();
  return std::make_unique<MemoryWritableFile>(shownAs, bytes, *this);
}

std::unique_ptr<WritableFile> MemoryFileSystem::Create(const std::string& name) {
  if (Devices.count(name)) {
    auto& bytes = DeviceBytes[name];
    bytes.clear();
    return std::make_unique<MemoryWritableFile>(name, bytes, *this);
  }
  if (Directories.count(name)) throw SystemFailure(kIsADirectory, FileOperation::Create).NamingFile(name);
  return OpenWritable(name, name);
}

std::optional<FileIdentity> MemoryFileSystem::Identify(const std::string& name) {
  if (!Files.count(name)) return std::nullopt;
  return FileIdentity{1, std::hash<std::string>{}(name)};
}

OutputTarget MemoryFileSystem::Inspect(const std::string& name) {
  if (Devices.count(name)) return {TargetKind::OtherFile, 0, true};
  if (Directories.count(name)) return {TargetKind::OtherFile, 0};
  if (!Files.count(name)) return {};
  return {TargetKind::RegularFile, PermissionsOf(name)};
}

std::optional<FileSystem::Temporary> MemoryFileSystem::CreateTemporaryBeside(const std::string& name,
                                                                             std::optional<uint32_t> bits) {
  if (!TemporariesAllowed) return std::nullopt;
  std::string temporary;
  do {
    temporary = DirectoryOf(name) + "." + name.substr(DirectoryOf(name).size()) + "." +
                std::to_string(TemporariesMade_++) + ".tmp";
  } while (Files.count(temporary));
  if (bits) Permissions[temporary] = *bits;
  return Temporary{temporary, OpenWritable(temporary, name)};
}

void MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  if (FailingRename && RenamesDone++ == *FailingRename)
    throw SystemFailure(kMemoryDeviceError, FileOperation::Rename).NamingFile(to);
  auto found = Files.find(from);
  if (found == Files.end()) throw SystemFailure(kNoSuchFile, FileOperation::Rename).NamingFile(to);
  Files[to] = std::move(found->second);
  Files.erase(from);
  Permissions.erase(to);
  if (auto bits = Permissions.find(from); bits != Permissions.end()) {
    Permissions[to] = bits->second;
    Permissions.erase(bits);
  }
}

void MemoryFileSystem::Remove(const std::string& name) noexcept {
  Files.erase(name);
  Permissions.erase(name);
}

FolderCheck MemoryFileSystem::CheckFolderOf(const std::string& name) {
  std::string folder = DirectoryOf(name);
  if (!folder.empty()) folder.pop_back();
  FolderCheck check;
  check.Folder = folder.empty() ? "." : folder;
  if (!folder.empty() && Files.count(folder)) {
    check.State = FolderState::NotAFolder;
    check.ErrorNumber = kNotADirectory;
  } else if (!TemporariesAllowed) {
    check.State = FolderState::NoTemporary;
    check.ErrorNumber = kAccessDenied;
  }
  return check;
}

std::optional<std::string> MemoryFileSystem::KeepBackup(const std::string& name, int& errorNumber) {
  const auto found = Files.find(name);
  if (found == Files.end()) {
    errorNumber = kNoSuchFile;
    return std::nullopt;
  }
  std::string backup;
  do {
    backup = DirectoryOf(name) + "." + name.substr(DirectoryOf(name).size()) + "." +
             std::to_string(TemporariesMade_++) + ".old";
  } while (Files.count(backup));
  Files[backup] = found->second;
  if (auto bits = Permissions.find(name); bits != Permissions.end()) Permissions[backup] = bits->second;
  return backup;
}

std::unique_ptr<OutputLock> MemoryFileSystem::LockFoldersOf(const std::vector<std::string>&) {
  if (!FoldersLockable) return nullptr;
  ++LocksTaken;
  return std::make_unique<OutputLock>();
}

uint32_t MemoryFileSystem::PermissionsOf(const std::string& name) const {
  const auto found = Permissions.find(name);
  return found == Permissions.end() ? kNewFilePermissions : found->second;
}

void MemoryConsole::WriteLine(std::string_view line) {
  Text += line;
  Text += LineEndText(GetLineEnd());
}

}  // namespace vexlume
