/*
 * Keeps files and console text in memory. The readers and writers handed out work directly on the
 * vectors in the `files` map, so written bytes are there at once, without waiting for a close. The
 * writers draw on one shared `writeCapacity`. An entry must stay in the map while a reader or
 * writer for it is in use.
 */
#include "io/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "io/failure.h"

namespace vexlume {
namespace {

class MemoryReadableFile final : public ReadableFile {
 public:
  explicit MemoryReadableFile(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint64_t Size() override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= bytes_.size()) return 0;
    const size_t delivered = std::min<uint64_t>(count, bytes_.size() - offset);
    if (delivered != 0) std::memcpy(buffer, bytes_.data() + offset, delivered);
    return delivered;
  }
  void Close() override {}

 private:
  // A reference, not a copy: adding other entries to a std::map leaves it valid, erasing this one
  // does not.
  const std::vector<uint8_t>& bytes_;
};

class MemoryWritableFile final : public WritableFile {
 public:
  MemoryWritableFile(std::vector<uint8_t>& bytes, std::optional<size_t>& capacity)
      : bytes_(bytes), capacity_(capacity) {}
  void Write(const void* data, size_t count) override {
    const auto* first = static_cast<const uint8_t*>(data);
    size_t stored = count;
    if (capacity_) stored = std::min(count, *capacity_);
    // What fits is stored and charged before the throw: with 10 bytes left, a write of 12 stores
    // 10, leaves 0 and fails.
    bytes_.insert(bytes_.end(), first, first + stored);
    if (capacity_) *capacity_ -= stored;
    if (stored != count) ThrowInOutError(kDiskFull);
  }
  void Close() override {}

 private:
  std::vector<uint8_t>& bytes_;
  std::optional<size_t>& capacity_;
};

}  // namespace

bool MemoryFileSystem::IsExistingFile(const std::string& name) { return files.count(name) != 0; }

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForReading(const std::string& name, OpenFailure failure) {
  const auto found = files.find(name);
  if (found != files.end()) return std::make_unique<MemoryReadableFile>(found->second);
  const int errorNumber = directories.count(name) ? EISDIR : ENOENT;
  if (failure == OpenFailure::CannotOpenFile) ThrowCannotOpenFile("/" + name, errorNumber);
  ThrowSystemError(errorNumber, FileOperation::OpenForReading);
}

std::unique_ptr<WritableFile> MemoryFileSystem::Create(const std::string& name) {
  if (directories.count(name)) ThrowSystemError(EISDIR, FileOperation::Create);
  // Makes the entry when there is none; an existing one is emptied without giving its bytes back
  // to the capacity.
  auto& bytes = files[name];
  bytes.clear();
  return std::make_unique<MemoryWritableFile>(bytes, writeCapacity);
}

std::optional<FileIdentity> MemoryFileSystem::Identify(const std::string& name) {
  if (!files.count(name)) return std::nullopt;
  // Built from the name alone, so two spellings of one path count as different files.
  return FileIdentity{1, std::hash<std::string>{}(name)};
}

void MemoryConsole::WriteLine(std::string_view line) {
  text += line;
  text += "\r\n";
}

}  // namespace vexlume
