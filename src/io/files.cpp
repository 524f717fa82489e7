#include "io/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "io/failure.h"

namespace vexlume {

std::string SystemErrorText(int errorNumber) {
  std::string text = std::strerror(errorNumber);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '.'))
    text.pop_back();
  return text;
}

void ThrowCannotOpenFile(const std::string& fullPath, int errorNumber) {
  throw Failure::WithFileInWords(kFileOpenError,
                                 "Cannot open file \"" + fullPath + "\". " + SystemErrorText(errorNumber));
}

void RefuseOverwritingFilesRead(FileSystem& files, const std::vector<std::string>& outputs,
                                const std::vector<FileIdentity>& filesRead) {
  for (const std::string& name : outputs) {
    const auto identity = files.Identify(name);
    if (!identity) continue;
    for (const FileIdentity& read : filesRead)
      if (read == *identity)
        throw Failure(kInOutError,
                      "The output file \"" + name + "\" is a file that this run reads; it would be overwritten");
  }
}

void ReadExactly(ReadableFile& file, uint64_t offset, void* buffer, size_t count) {
  if (file.ReadAt(offset, buffer, count) != count) ThrowInOutError(kReadBeyondEnd);
}

namespace {

// The absolute form of `name` for messages: the working directory before a relative name.
std::string AbsolutePath(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) == nullptr) return name;
  std::string path = directory;
  if (path.back() != '/') path += '/';
  return path + name;
}

// Stores all `count` bytes or throws: a write that stores nothing is a full disk.
void WriteAll(int descriptor, const void* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(descriptor, static_cast<const char*>(data) + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError(errno, FileOperation::Write);
    }
    if (put == 0) ThrowInOutError(kDiskFull);
    done += static_cast<size_t>(put);
  }
}

// An open descriptor: closed with a check by Close, or without one when dropped on a failure's way.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int Get() const { return descriptor_; }
  void Close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0) ThrowSystemError(errno, FileOperation::Close);
  }

 private:
  int descriptor_;
};

class SystemReadableFile final : public ReadableFile {
 public:
  explicit SystemReadableFile(int descriptor) : descriptor_(descriptor) {}

  uint64_t Size() override {
    struct stat status;
    if (fstat(descriptor_.Get(), &status) != 0) ThrowSystemError(errno, FileOperation::Read);
    return static_cast<uint64_t>(status.st_size);
  }

  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t got = pread(descriptor_.Get(), static_cast<char*>(buffer) + done, count - done,
                                static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowSystemError(errno, FileOperation::Read);
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

  void Close() override { descriptor_.Close(); }

 private:
  OwnedDescriptor descriptor_;
};

class SystemWritableFile final : public WritableFile {
 public:
  explicit SystemWritableFile(int descriptor) : descriptor_(descriptor) {}
  void Write(const void* data, size_t count) override { WriteAll(descriptor_.Get(), data, count); }
  void Close() override { descriptor_.Close(); }

 private:
  OwnedDescriptor descriptor_;
};

}  // namespace

bool SystemFileSystem::IsExistingFile(const std::string& name) {
  struct stat status;
  return !name.empty() && stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::unique_ptr<ReadableFile> SystemFileSystem::OpenForReading(const std::string& name, OpenFailure failure) {
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  int errorNumber = errno;
  if (descriptor >= 0) {
    // A directory opens for reading on POSIX systems; it is not a file to read.
    struct stat status;
    if (fstat(descriptor, &status) == 0 && !S_ISDIR(status.st_mode))
      return std::make_unique<SystemReadableFile>(descriptor);
    errorNumber = EISDIR;
    ::close(descriptor);
  }
  if (failure == OpenFailure::CannotOpenFile) ThrowCannotOpenFile(AbsolutePath(name), errorNumber);
  ThrowSystemError(errorNumber, FileOperation::OpenForReading);
}

std::unique_ptr<WritableFile> SystemFileSystem::Create(const std::string& name) {
  const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) ThrowSystemError(errno, FileOperation::Create);
  return std::make_unique<SystemWritableFile>(descriptor);
}

std::optional<FileIdentity> SystemFileSystem::Identify(const std::string& name) {
  struct stat status;
  if (name.empty() || stat(name.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

void DescriptorConsole::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteAll(descriptor_, line.data(), line.size());
}

}  // namespace vexlume
