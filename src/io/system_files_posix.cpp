// SystemFileSystem and DescriptorConsole over the POSIX calls.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/failure.h"
#include "io/files.h"
#include "io/termination_cleanup.h"

namespace vexlume {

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

[[noreturn]] void ThrowFileError(int errorNumber, FileOperation operation, const std::string& name) {
  throw SystemFailure(errorNumber, operation).NamingFile(name);
}

// Stores all `count` bytes or throws: a write that stores nothing is a full disk.
void WriteAll(int descriptor, const void* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(descriptor, static_cast<const char*>(data) + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw SystemFailure(errno, FileOperation::Write);
    }
    if (put == 0) ThrowInOutError(kDiskFull);
    done += static_cast<size_t>(put);
  }
}

// An open descriptor: closed with a check by Close, or without one when dropped on a failure's way.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int descriptor) : Descriptor_(descriptor) {}
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() {
    if (Descriptor_ >= 0) ::close(Descriptor_);
  }
  int Get() const { return Descriptor_; }
  void Close(const std::string& name) {
    const int descriptor = Descriptor_;
    Descriptor_ = -1;
    if (::close(descriptor) != 0) ThrowFileError(errno, FileOperation::Close, name);
  }

 private:
  int Descriptor_;
};

class SystemReadableFile final : public ReadableFile {
 public:
  SystemReadableFile(std::string name, int descriptor) : ReadableFile(std::move(name)), Descriptor_(descriptor) {}

  uint64_t Size() override {
    struct stat status;
    if (fstat(Descriptor_.Get(), &status) != 0) ThrowFileError(errno, FileOperation::Read, Name());
    return static_cast<uint64_t>(status.st_size);
  }

  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t got = pread(Descriptor_.Get(), static_cast<char*>(buffer) + done, count - done,
                                static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowFileError(errno, FileOperation::Read, Name());
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

  void Close() override { Descriptor_.Close(Name()); }

 private:
  OwnedDescriptor Descriptor_;
};

class SystemWritableFile final : public WritableFile {
 public:
  SystemWritableFile(std::string name, int descriptor) : WritableFile(std::move(name)), Descriptor_(descriptor) {}
  void Write(const void* data, size_t count) override {
    try {
      WriteAll(Descriptor_.Get(), data, count);
    } catch (const Failure& failure) {
      throw failure.NamingFile(Name());
    }
  }
  void Close() override { Descriptor_.Close(Name()); }

 private:
  OwnedDescriptor Descriptor_;
};

// The directory part of `name` with its final "/", or "" for a name in the working directory.
std::string DirectoryOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

bool SystemFileSystem::IsExistingFile(const std::string& name) {
  struct stat status;
  return !name.empty() && stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::unique_ptr<ReadableFile> SystemFileSystem::OpenForReading(const std::string& name, OpenFailure failure) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever if none comes.
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  int errorNumber = errno;
  bool notRegular = false;
  if (descriptor >= 0) {
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
      errorNumber = errno;
    } else if (S_ISREG(status.st_mode)) {
      fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
      return std::make_unique<SystemReadableFile>(name, descriptor);
    } else if (S_ISDIR(status.st_mode)) {
      // A directory opens for reading on POSIX systems; it is not a file to read.
      errorNumber = EISDIR;
    } else {
      notRegular = true;
    }
    ::close(descriptor);
  }
  if (failure == OpenFailure::CannotOpenFile)
    ThrowCannotOpenFile(AbsolutePath(name), notRegular ? kNotRegularFile : SystemErrorText(errorNumber));
  if (notRegular) throw Failure(FailureKind::InOutError, kNotRegularFile).NamingFile(name);
  ThrowFileError(errorNumber, FileOperation::OpenForReading, name);
}

std::unique_ptr<WritableFile> SystemFileSystem::Create(const std::string& name) {
  const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) ThrowFileError(errno, FileOperation::Create, name);
  return std::make_unique<SystemWritableFile>(name, descriptor);
}

std::optional<FileIdentity> SystemFileSystem::Identify(const std::string& name) {
  struct stat status;
  if (name.empty() || stat(name.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

OutputTarget SystemFileSystem::Inspect(const std::string& name) {
  struct stat status;
  if (name.empty() || lstat(name.c_str(), &status) != 0) return {};
  if (S_ISREG(status.st_mode)) return {TargetKind::RegularFile, static_cast<uint32_t>(status.st_mode & 07777)};
  OutputTarget target{TargetKind::OtherFile, 0};
  if (S_ISLNK(status.st_mode) && stat(name.c_str(), &status) != 0) return target;
  target.Device = S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode);
  return target;
}

std::string SystemFileSystem::HiddenNameBeside(const std::string& name, const char* kind) {
  // The process number and a count: no other run uses the name, and this one never twice.
  return DirectoryOf(name) + "." + name.substr(DirectoryOf(name).size()) + "." + std::to_string(getpid()) + "-" +
         std::to_string(TemporariesMade_++) + "." + kind;
}

std::optional<FileSystem::Temporary> SystemFileSystem::CreateTemporaryBeside(const std::string& name,
                                                                             std::optional<uint32_t> permissions) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = HiddenNameBeside(name, "tmp");
    int descriptor;
    {
      // Registered before it exists and with the signals held, so that a signal that ends the run
      // cannot come between the two and leave the file behind.
      BlockedSignals blocked;
      const bool registered = RegisterTemporary(temporary);
      descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      const int errorNumber = errno;
      if (descriptor < 0 && registered) ForgetTemporary(temporary);
      errno = errorNumber;
    }
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    if (permissions && fchmod(descriptor, static_cast<mode_t>(*permissions)) != 0) {
      const int errorNumber = errno;
      ::close(descriptor);
      Remove(temporary);
      errno = errorNumber;
      return std::nullopt;
    }
    return Temporary{temporary, std::make_unique<SystemWritableFile>(name, descriptor)};
  }
  errno = EEXIST;
  return std::nullopt;
}

void SystemFileSystem::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) ThrowFileError(errno, FileOperation::Rename, to);
  ForgetTemporary(from);
}

void SystemFileSystem::Remove(const std::string& name) noexcept {
  ::unlink(name.c_str());
  ForgetTemporary(name);
}

FolderCheck SystemFileSystem::CheckFolderOf(const std::string& name) {
  const std::string directory = DirectoryOf(name);
  FolderCheck check;
  check.Folder = directory.empty() ? "." : directory.size() > 1 ? directory.substr(0, directory.size() - 1) : directory;
  struct stat status;
  // With its "/", so that a file in the folder's place fails as one (ENOTDIR).
  if (stat(directory.empty() ? "." : directory.c_str(), &status) != 0) {
    check.ErrorNumber = errno;
    check.State = errno == ENOTDIR ? FolderState::NotAFolder : FolderState::Missing;
    return check;
  }
  if (!S_ISDIR(status.st_mode)) {
    check.State = FolderState::NotAFolder;
    check.ErrorNumber = ENOTDIR;
    return check;
  }
  auto probe = CreateTemporaryBeside(name, std::nullopt);
  if (!probe) {
    check.State = FolderState::NoTemporary;
    check.ErrorNumber = errno;
    return check;
  }
  probe->File.reset();
  Remove(probe->Name);
  return check;
}

std::optional<std::string> SystemFileSystem::KeepBackup(const std::string& name, int& errorNumber) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string backup = HiddenNameBeside(name, "old");
    if (::link(name.c_str(), backup.c_str()) == 0) return backup;
    if (errno == EEXIST) continue;
    // A file system without hard links: the file itself waits under the hidden name.
    if (::rename(name.c_str(), backup.c_str()) == 0) return backup;
    errorNumber = errno;
    return std::nullopt;
  }
  errorNumber = EEXIST;
  return std::nullopt;
}

namespace {

class FolderLocks final : public OutputLock {
 public:
  ~FolderLocks() override {
    // Closing a descriptor releases its lock.
    for (const int descriptor : Descriptors) ::close(descriptor);
  }
  std::vector<int> Descriptors;
};

}  // namespace

std::unique_ptr<OutputLock> SystemFileSystem::LockFoldersOf(const std::vector<std::string>& names) {
  struct Folder {
    FileIdentity Identity;
    int Descriptor;
  };
  std::vector<Folder> folders;
  auto locks = std::make_unique<FolderLocks>();
  std::vector<std::string> opened;
  for (const std::string& name : names) {
    const std::string directory = DirectoryOf(name);
    if (std::find(opened.begin(), opened.end(), directory) != opened.end()) continue;
    opened.push_back(directory);
    const int descriptor = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) continue;
    locks->Descriptors.push_back(descriptor);
    struct stat status;
    if (fstat(descriptor, &status) != 0) continue;
    const FileIdentity identity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    bool known = false;
    for (const Folder& folder : folders) known = known || folder.Identity == identity;
    if (!known) folders.push_back({identity, descriptor});
  }
  // One order for every run, so that two runs that lock the same folders never wait for each other.
  std::sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) {
    return std::pair(a.Identity.Device, a.Identity.Inode) < std::pair(b.Identity.Device, b.Identity.Inode);
  });
  for (const Folder& folder : folders)
    while (flock(folder.Descriptor, LOCK_EX) != 0 && errno == EINTR) {
    }
  return locks;
}

void DescriptorConsole::WriteLine(std::string_view text) {
  std::string line(text);
  line += LineEndText(GetLineEnd());
  WriteAll(Descriptor_, line.data(), line.size());
}

}  // namespace vexlume

