// SystemFileSystem and DescriptorConsole over the wide Windows calls: names are UTF-8 here and
// UTF-16 at every call, so that a name in any language opens; every file is binary.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "io/failure.h"
#include "io/files.h"
#include "io/termination_cleanup.h"
#include "io/wide_text.h"

namespace vexlume {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int LastError() { return static_cast<int>(GetLastError()); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The absolute form of `name` for messages, as the system resolves it.
std::string AbsolutePath(const std::string& name) {
  const std::wstring wide = WideFromUtf8(name);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (wide.empty() || needed == 0) return name;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return name;
  full.resize(length);
  return Utf8FromWide(full);
}

[[noreturn]] void ThrowFileError(int errorNumber, FileOperation operation, const std::string& name) {
  throw SystemFailure(errorNumber, operation).NamingFile(name);
}

// Stores all `count` bytes or throws: a write that stores nothing is a full disk.
void WriteAll(HANDLE handle, const void* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
    if (!WriteFile(handle, static_cast<const char*>(data) + done, chunk, &put, nullptr))
      throw SystemFailure(LastError(), FileOperation::Write);
    if (put == 0) ThrowInOutError(kDiskFull);
    done += put;
  }
}

// An open handle: closed with a check by Close, or without one when dropped on a failure's way.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : Handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (Handle_ != INVALID_HANDLE_VALUE) CloseHandle(Handle_);
  }
  HANDLE Get() const { return Handle_; }
  void Close(const std::string& name) {
    const HANDLE handle = Handle_;
    Handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) ThrowFileError(LastError(), FileOperation::Close, name);
  }

 private:
  HANDLE Handle_;
};

class SystemReadableFile final : public ReadableFile {
 public:
  SystemReadableFile(std::string name, HANDLE handle) : ReadableFile(std::move(name)), Handle_(handle) {}

  uint64_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(Handle_.Get(), &size)) ThrowFileError(LastError(), FileOperation::Read, Name());
    return static_cast<uint64_t>(size.QuadPart);
  }

  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      OVERLAPPED at = {};
      const uint64_t position = offset + done;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD got = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
      if (!ReadFile(Handle_.Get(), static_cast<char*>(buffer) + done, chunk, &got, &at)) {
        const int error = LastError();
        if (error == ERROR_HANDLE_EOF) break;
        ThrowFileError(error, FileOperation::Read, Name());
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  void Close() override { Handle_.Close(Name()); }

 private:
  OwnedHandle Handle_;
};

class SystemWritableFile final : public WritableFile {
 public:
  SystemWritableFile(std::string name, HANDLE handle) : WritableFile(std::move(name)), Handle_(handle) {}
  void Write(const void* data, size_t count) override {
    try {
      WriteAll(Handle_.Get(), data, count);
    } catch (const Failure& failure) {
      throw failure.NamingFile(Name());
    }
  }
  void Close() override { Handle_.Close(Name()); }

 private:
  OwnedHandle Handle_;
};

// The folder part of `name` with its final separator ('/' or '\'), or the drive of "X:name", or ""
// for a name in the working folder.
std::string DirectoryOf(const std::string& name) {
  size_t end = name.find_last_of("/\\");
  end = end == std::string::npos ? 0 : end + 1;
  if (end == 0 && name.size() >= 2 && name[1] == ':') end = 2;
  return name.substr(0, end);
}

// The folder as the system names it: without a final separator, except where that is the root.
std::wstring FolderForSystem(const std::string& directory) {
  if (directory.empty()) return L".";
  std::string folder = directory;
  if (folder.size() > 1 && IsSeparator(folder.back()) && folder[folder.size() - 2] != ':' &&
      !IsSeparator(folder[folder.size() - 2]))
    folder.pop_back();
  return WideFromUtf8(folder);
}

// A handle for asking about a file or folder, opening neither its data nor a lock on it.
HANDLE OpenForQuery(const std::wstring& name, DWORD flags) {
  return CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

std::optional<FileIdentity> IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber,
                      (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

}  // namespace

bool SystemFileSystem::IsExistingFile(const std::string& name) {
  if (name.empty()) return false;
  const DWORD attributes = GetFileAttributesW(WideFromUtf8(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::unique_ptr<ReadableFile> SystemFileSystem::OpenForReading(const std::string& name, OpenFailure failure) {
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: it is refused as access denied, as
  // on other systems.
  const HANDLE handle = name.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileW(WideFromUtf8(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  int errorNumber = name.empty() ? ERROR_PATH_NOT_FOUND : LastError();
  bool notRegular = false;
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      // A console, a pipe or a device such as NUL is not a file to read.
      notRegular = true;
    } else if (!GetFileInformationByHandle(handle, &information)) {
      errorNumber = LastError();
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // Where a folder opens at all (Wine lets it), it is still no file to read.
      errorNumber = ERROR_ACCESS_DENIED;
    } else {
      return std::make_unique<SystemReadableFile>(name, handle);
    }
    CloseHandle(handle);
  }
  if (failure == OpenFailure::CannotOpenFile)
    ThrowCannotOpenFile(AbsolutePath(name), notRegular ? kNotRegularFile : SystemErrorText(errorNumber));
  if (notRegular) throw Failure(FailureKind::InOutError, kNotRegularFile).NamingFile(name);
  ThrowFileError(errorNumber, FileOperation::OpenForReading, name);
}

std::unique_ptr<WritableFile> SystemFileSystem::Create(const std::string& name) {
  const HANDLE handle = CreateFileW(WideFromUtf8(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowFileError(name.empty() ? ERROR_PATH_NOT_FOUND : LastError(), FileOperation::Create, name);
  return std::make_unique<SystemWritableFile>(name, handle);
}

std::optional<FileIdentity> SystemFileSystem::Identify(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const HANDLE handle = OpenForQuery(WideFromUtf8(name), 0);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = GetFileType(handle) == FILE_TYPE_DISK ? IdentityOf(handle) : std::nullopt;
  CloseHandle(handle);
  return identity;
}

OutputTarget SystemFileSystem::Inspect(const std::string& name) {
  if (name.empty()) return {};
  const std::wstring wide = WideFromUtf8(name);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // A device (NUL, CON, COM1, ...) has no attributes of a file but opens.
    const HANDLE handle = OpenForQuery(wide, 0);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return {TargetKind::OtherFile, 0, type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE};
  }
  // A plain file, not a link or other reparse point. Its read-only flag is not passed on: Windows
  // refuses to replace a read-only file, and the run says so.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0)
    return {TargetKind::RegularFile, 0, false};
  OutputTarget target{TargetKind::OtherFile, 0, false};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    const HANDLE handle = OpenForQuery(wide, 0);
    if (handle != INVALID_HANDLE_VALUE) {
      const DWORD type = GetFileType(handle);
      target.Device = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
      CloseHandle(handle);
    }
  }
  return target;
}

std::string SystemFileSystem::HiddenNameBeside(const std::string& name, const char* kind) {
  // The process number and a count: no other run uses the name, and this one never twice.
  return DirectoryOf(name) + "." + name.substr(DirectoryOf(name).size()) + "." +
         std::to_string(GetCurrentProcessId()) + "-" + std::to_string(TemporariesMade_++) + "." + kind;
}

std::optional<FileSystem::Temporary> SystemFileSystem::CreateTemporaryBeside(const std::string& name,
                                                                             std::optional<uint32_t>) {
  int errorNumber = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = HiddenNameBeside(name, "tmp");
    HANDLE handle;
    {
      // Registered before it exists, with the console events' handler kept waiting, so that an
      // event cannot come between the two and leave the file behind.
      BlockedSignals blocked;
      const bool registered = RegisterTemporary(temporary);
      handle = CreateFileW(WideFromUtf8(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      errorNumber = LastError();
      if (handle == INVALID_HANDLE_VALUE && registered) ForgetTemporary(temporary);
    }
    if (handle == INVALID_HANDLE_VALUE) {
      if (errorNumber == ERROR_FILE_EXISTS || errorNumber == ERROR_ALREADY_EXISTS) continue;
      SetLastError(static_cast<DWORD>(errorNumber));
      return std::nullopt;
    }
    return Temporary{temporary, std::make_unique<SystemWritableFile>(name, handle)};
  }
  SetLastError(static_cast<DWORD>(errorNumber));
  return std::nullopt;
}

void SystemFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = WideFromUtf8(from), wideTo = WideFromUtf8(to);
  // A file that another program has open, even only to ask about it (another run checking its
  // outputs, a virus scanner, an indexer), cannot be replaced until it is closed again, which such a
  // program does at once: the move is tried again for up to a second before it counts as refused.
  constexpr int kAttempts = 60;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
    const int error = LastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kAttempts)
      ThrowFileError(error, FileOperation::Rename, to);
    Sleep(attempt <= 10 ? 1 : 20);
  }
  ForgetTemporary(from);
}

void SystemFileSystem::Remove(const std::string& name) noexcept {
  DeleteFileW(WideFromUtf8(name).c_str());
  ForgetTemporary(name);
}

FolderCheck SystemFileSystem::CheckFolderOf(const std::string& name) {
  const std::string directory = DirectoryOf(name);
  FolderCheck check;
  check.Folder = directory.empty() ? "." : directory.size() > 1 && IsSeparator(directory.back())
                                               ? directory.substr(0, directory.size() - 1)
                                               : directory;
  const DWORD attributes = GetFileAttributesW(FolderForSystem(directory).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    check.ErrorNumber = LastError();
    check.State = check.ErrorNumber == ERROR_DIRECTORY ? FolderState::NotAFolder : FolderState::Missing;
    return check;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    check.State = FolderState::NotAFolder;
    check.ErrorNumber = ERROR_DIRECTORY;
    return check;
  }
  auto probe = CreateTemporaryBeside(name, std::nullopt);
  if (!probe) {
    check.State = FolderState::NoTemporary;
    check.ErrorNumber = LastError();
    return check;
  }
  probe->File.reset();
  Remove(probe->Name);
  return check;
}

std::optional<std::string> SystemFileSystem::KeepBackup(const std::string& name, int& errorNumber) {
  const std::wstring wide = WideFromUtf8(name);
  // A file that another program holds open without sharing its deletion can be neither replaced
  // nor have a second link of it removed again: it is found out here, before any name is made.
  const HANDLE probe = CreateFileW(wide.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    errorNumber = LastError();
    return std::nullopt;
  }
  CloseHandle(probe);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string backup = HiddenNameBeside(name, "old");
    const std::wstring wideBackup = WideFromUtf8(backup);
    if (CreateHardLinkW(wideBackup.c_str(), wide.c_str(), nullptr)) return backup;
    const int error = LastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
    // A file system without hard links (FAT): the file itself waits under the hidden name.
    if (MoveFileExW(wide.c_str(), wideBackup.c_str(), MOVEFILE_WRITE_THROUGH)) return backup;
    errorNumber = LastError();
    return std::nullopt;
  }
  errorNumber = ERROR_FILE_EXISTS;
  return std::nullopt;
}

namespace {

// A folder cannot take a byte-range lock on Windows: its lock is a named mutex, named for the
// folder's volume and file index, which every run computes alike. A mutex left by a run that ended
// is handed on as abandoned, so no run waits for a dead one.
class FolderLocks final : public OutputLock {
 public:
  ~FolderLocks() override {
    for (auto it = Mutexes.rbegin(); it != Mutexes.rend(); ++it) {
      ReleaseMutex(*it);
      CloseHandle(*it);
    }
  }
  std::vector<HANDLE> Mutexes;
};

}  // namespace

std::unique_ptr<OutputLock> SystemFileSystem::LockFoldersOf(const std::vector<std::string>& names) {
  std::vector<FileIdentity> folders;
  std::vector<std::string> opened;
  for (const std::string& name : names) {
    const std::string directory = DirectoryOf(name);
    if (std::find(opened.begin(), opened.end(), directory) != opened.end()) continue;
    opened.push_back(directory);
    const HANDLE handle = OpenForQuery(FolderForSystem(directory), 0);
    if (handle == INVALID_HANDLE_VALUE) continue;
    const std::optional<FileIdentity> identity = IdentityOf(handle);
    CloseHandle(handle);
    if (identity && std::find(folders.begin(), folders.end(), *identity) == folders.end()) folders.push_back(*identity);
  }
  // One order for every run, so that two runs that lock the same folders never wait for each other.
  std::sort(folders.begin(), folders.end(), [](const FileIdentity& a, const FileIdentity& b) {
    return std::pair(a.Device, a.Inode) < std::pair(b.Device, b.Inode);
  });
  auto locks = std::make_unique<FolderLocks>();
  for (const FileIdentity& folder : folders) {
    const std::wstring lockName =
        L"vexlume-folder-" + std::to_wstring(folder.Device) + L"-" + std::to_wstring(folder.Inode);
    // Seen by the runs of every session; where another user's run made it, this one may not open
    // it, and takes the session's own.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + lockName).c_str());
    if (mutex == nullptr) mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + lockName).c_str());
    if (mutex == nullptr) continue;
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
      locks->Mutexes.push_back(mutex);
    else
      CloseHandle(mutex);
  }
  return locks;
}

void DescriptorConsole::WriteLine(std::string_view text) {
  std::string line(text);
  line += LineEndText(GetLineEnd());
  const HANDLE handle = GetStdHandle(Descriptor_ == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (!WriteStandardText(handle, line)) throw SystemFailure(LastError(), FileOperation::Write);
}

}  // namespace vexlume
