// The checked file layer. Every open, create, read, write and close is tested as it is done and a
// failure becomes the run's own failure kind (io/failure.h). The program uses the system's files
// (SystemFileSystem); tests and fuzzers use the same interface over memory (io/memory_files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlume {

// A file opened for reading, with random access.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual uint64_t Size() = 0;
  // Copies up to `count` bytes from `offset` and returns how many it delivered: fewer only at the end
  // of the file. A failure that the system reports throws EInOutError.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
  // A failed close throws EInOutError. Destroying an open file closes it without a check (that is
  // only done while a failure is already on its way).
  virtual void Close() = 0;
};

// A file created for writing; data is appended.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Stores all `count` bytes or throws EInOutError: "Disk full" for a short write.
  virtual void Write(const void* data, size_t count) = 0;
  virtual void Close() = 0;
};

// Which failure a refused open for reading is.
enum class OpenFailure {
  InOutError,      // EInOutError with the message for the system's code (palette files)
  CannotOpenFile,  // EFOpenError, "Cannot open file "<full path>". <system text>" (pictures)
};

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // True when `name` denotes an existing file that is not a directory; an empty name never does.
  virtual bool IsExistingFile(const std::string& name) = 0;
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, OpenFailure failure) = 0;
  // Creates the file anew, emptying an existing one.
  virtual std::unique_ptr<WritableFile> Create(const std::string& name) = 0;
  // Device and inode of an existing file, or nothing when there is none.
  virtual std::optional<FileIdentity> Identify(const std::string& name) = 0;
};

// Standard output, one line at a time.
class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` and CR LF; a failed write throws EInOutError.
  virtual void WriteLine(std::string_view text) = 0;
  virtual void Flush() = 0;
};

class SystemFileSystem final : public FileSystem {
 public:
  bool IsExistingFile(const std::string& name) override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, OpenFailure failure) override;
  std::unique_ptr<WritableFile> Create(const std::string& name) override;
  std::optional<FileIdentity> Identify(const std::string& name) override;
};

// Writes to a file descriptor (1 for standard output) with every write checked.
class DescriptorConsole final : public Console {
 public:
  explicit DescriptorConsole(int descriptor) : descriptor_(descriptor) {}
  void WriteLine(std::string_view text) override;
  void Flush() override {}

 private:
  int descriptor_;
};

// The system's text for an error number, without trailing spaces, line breaks and full stops.
std::string SystemErrorText(int errorNumber);

// "Cannot open file "<path>". <text>" as EFOpenError.
[[noreturn]] void ThrowCannotOpenFile(const std::string& fullPath, int errorNumber);

// Throws EInOutError when one of `outputs` names a file in `filesRead` (by device and inode, so
// that links and other spellings count): creating it would destroy what the run reads.
void RefuseOverwritingFilesRead(FileSystem& files, const std::vector<std::string>& outputs,
                                const std::vector<FileIdentity>& filesRead);

// Reads exactly `count` bytes from `offset` or throws EInOutError "Read beyond end of file".
void ReadExactly(ReadableFile& file, uint64_t offset, void* buffer, size_t count);

}  // namespace vexlume
