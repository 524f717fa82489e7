// The checked file layer. Every open, create, read, write and close is tested as it is done and a
// failure becomes the run's own failure kind (io/failure.h), naming the file as the caller gave it.
// The program uses the system's files (SystemFileSystem); tests and fuzzers use the same interface
// over memory (tests/support/memory_files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlume {

class Failure;

// A file opened for reading, with random access.
class ReadableFile {
 public:
  explicit ReadableFile(std::string name = {}) : Name_(std::move(name)) {}
  virtual ~ReadableFile() = default;
  // The name the file was opened by, for messages.
  const std::string& Name() const { return Name_; }
  virtual uint64_t Size() = 0;
  // Copies up to `count` bytes from `offset` and returns how many it delivered: fewer only at the end
  // of the file. A failure that the system reports throws EInOutError.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
  // A failed close throws EInOutError. Destroying an open file closes it without a check (that is
  // only done while a failure is already on its way).
  virtual void Close() = 0;

 private:
  std::string Name_;
};

// A file created for writing; data is appended.
class WritableFile {
 public:
  explicit WritableFile(std::string name = {}) : Name_(std::move(name)) {}
  virtual ~WritableFile() = default;
  // The name failures show: the output's own name, also while it is written under a temporary one.
  const std::string& Name() const { return Name_; }
  // Stores all `count` bytes or throws EInOutError: "Disk full" for a short write.
  virtual void Write(const void* data, size_t count) = 0;
  virtual void Close() = 0;

 private:
  std::string Name_;
};

// Which failure a refused open for reading is.
enum class OpenFailure {
  InOutError,      // EInOutError with the message for the system's code (palette files)
  CannotOpenFile,  // EFOpenError, "Cannot open file "<full path>". <system text>" (pictures)
};

struct FileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What stands at an output's name before the run writes it.
enum class TargetKind {
  Missing,
  RegularFile,
  // A device, a FIFO, a symbolic link, ...: written through directly, never replaced.
  OtherFile,
};

struct OutputTarget {
  TargetKind Kind = TargetKind::Missing;
  // The permission bits of an existing file.
  uint32_t Permissions = 0;
  // A character device or a FIFO (also behind a symbolic link): a stream that takes what is written
  // and keeps no file, such as /dev/null.
  bool Device = false;
};

// Whether an output can be staged in its folder, and if not, why.
enum class FolderState {
  Usable,
  Missing,      // the folder does not exist
  NotAFolder,   // a file (or another non-folder) stands where the folder should be
  NoTemporary,  // it is a folder, but no file can be made in it (permissions, a read-only mount)
};

struct FolderCheck {
  FolderState State = FolderState::Usable;
  // The folder as the output's name gives it ("." for a name without one), for messages.
  std::string Folder;
  // The system's error number behind a state other than Usable.
  int ErrorNumber = 0;
};

// Held while the outputs of a run are moved into place; releasing it lets another run move its own.
class OutputLock {
 public:
  virtual ~OutputLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // True when `name` denotes an existing file that is not a directory; an empty name never does.
  virtual bool IsExistingFile(const std::string& name) = 0;
  // Opens a regular file; anything else (a directory, a FIFO, a device) is refused at once.
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, OpenFailure failure) = 0;
  // Creates the file anew, emptying an existing one.
  virtual std::unique_ptr<WritableFile> Create(const std::string& name) = 0;
  // Device and inode of an existing file, or nothing when there is none.
  virtual std::optional<FileIdentity> Identify(const std::string& name) = 0;

  // What stands at `name`, without following a symbolic link.
  virtual OutputTarget Inspect(const std::string& name) = 0;
  // A new file in the directory of `name`, under a name that no file had, with `permissions` (or
  // those that a new file gets, when not given); its failures name `name`. Nothing when no file
  // can be made there.
  struct Temporary {
    std::string Name;
    std::unique_ptr<WritableFile> File;
  };
  virtual std::optional<Temporary> CreateTemporaryBeside(const std::string& name,
                                                         std::optional<uint32_t> permissions) = 0;
  // Moves the file `from` onto `to`, replacing it; a failure throws EInOutError naming `to`.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Removes the file if it can; used to clean up after a failure, so it never throws.
  virtual void Remove(const std::string& name) noexcept = 0;

  // Whether the folder of the output `name` exists, is a folder and takes a temporary file (one is
  // made and removed again).
  virtual FolderCheck CheckFolderOf(const std::string& name) = 0;
  // A second, hidden name beside the existing file `name` under which its content stays while the
  // outputs are moved into place: a hard link, or, where the file system has none, `name` itself
  // moved there. Moving it back onto `name` restores the file. Nothing when neither can be done, with
  // the system's error number in `errorNumber`.
  virtual std::optional<std::string> KeepBackup(const std::string& name, int& errorNumber) = 0;
  // Waits for and takes the advisory lock of every folder that one of `names` lies in (the folder
  // itself is locked, so that no lock file is made), in an order that every run follows. Nothing
  // where folders cannot be locked: the moves then go without.
  virtual std::unique_ptr<OutputLock> LockFoldersOf(const std::vector<std::string>& names) = 0;
};

// How a program ends its lines: vexlume with CR LF, as it always has; the newer programs with LF,
// which scripts read without a stray CR.
enum class LineEnd { CrLf, Lf };

// "\r\n" or "\n".
std::string_view LineEndText(LineEnd end);

// Standard output, one line at a time.
class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` and the line end; a failed write throws EInOutError.
  virtual void WriteLine(std::string_view text) = 0;
  virtual void Flush() = 0;
  // CR LF until the program sets its own.
  void SetLineEnd(LineEnd end) { LineEnd_ = end; }
  LineEnd GetLineEnd() const { return LineEnd_; }

 private:
  LineEnd LineEnd_ = LineEnd::CrLf;
};

// Standard error, a whole message at a time: failure reports, usage reasons and warnings.
using ErrorOutput = std::function<void(std::string_view)>;

class SystemFileSystem final : public FileSystem {
 public:
  bool IsExistingFile(const std::string& name) override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, OpenFailure failure) override;
  std::unique_ptr<WritableFile> Create(const std::string& name) override;
  std::optional<FileIdentity> Identify(const std::string& name) override;
  OutputTarget Inspect(const std::string& name) override;
  std::optional<Temporary> CreateTemporaryBeside(const std::string& name,
                                                 std::optional<uint32_t> permissions) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Remove(const std::string& name) noexcept override;
  FolderCheck CheckFolderOf(const std::string& name) override;
  std::optional<std::string> KeepBackup(const std::string& name, int& errorNumber) override;
  std::unique_ptr<OutputLock> LockFoldersOf(const std::vector<std::string>& names) override;

 private:
  // A hidden name beside `name` that no file of this process had: `kind` is "tmp" or "old".
  std::string HiddenNameBeside(const std::string& name, const char* kind);
  unsigned TemporariesMade_ = 0;
};

// Writes to a file descriptor (1 for standard output) with every write checked.
class DescriptorConsole final : public Console {
 public:
  explicit DescriptorConsole(int descriptor) : Descriptor_(descriptor) {}
  void WriteLine(std::string_view text) override;
  void Flush() override {}

 private:
  int Descriptor_;
};

// "Cannot open file "<path>". <text>" as EFOpenError.
[[noreturn]] void ThrowCannotOpenFile(const std::string& fullPath, const std::string& text);

// An output of a run and what it is, for messages: {"bitmap file", "pic.mic"}.
struct NamedOutput {
  std::string Role;
  std::string Name;
};

// Throws EInOutError, before anything is created, when one of `outputs` names a file in `filesRead`
// (by device and inode, so that links and other spellings count), or when two of them are the same
// file (by identity, or by names that differ at most in letter case): writing one would destroy
// what the run reads, or another output.
void RefuseClashingOutputs(FileSystem& files, const std::vector<NamedOutput>& outputs,
                           const std::vector<FileIdentity>& filesRead);

// A file's bytes held in memory, under the file's name: what a decoder reads from once the file has
// been read whole.
class BytesFile final : public ReadableFile {
 public:
  BytesFile(std::string name, std::vector<uint8_t> bytes) : ReadableFile(std::move(name)), Bytes_(std::move(bytes)) {}
  uint64_t Size() override { return Bytes_.size(); }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;
  void Close() override {}
  const std::vector<uint8_t>& Bytes() const { return Bytes_; }

 private:
  std::vector<uint8_t> Bytes_;
};

// A file made in memory, to be written as one output in one write.
class BytesWriter final : public WritableFile {
 public:
  explicit BytesWriter(std::string name) : WritableFile(std::move(name)) {}
  void Write(const void* data, size_t count) override;
  void Close() override {}
  std::vector<uint8_t>& Bytes() { return Bytes_; }

 private:
  std::vector<uint8_t> Bytes_;
};

// Reads a file of at most `limit` bytes whole, in one read, and closes it, both checked; a larger one
// is handed back as it is, to be read a piece at a time.
std::unique_ptr<ReadableFile> ReadWhole(std::unique_ptr<ReadableFile> file, uint64_t limit);

// A picture file is read whole up to this size: far more than any picture that a run converts takes,
// and few enough bytes to hold.
inline constexpr uint64_t kWholeFileLimit = uint64_t{64} << 20;

// Reads exactly `count` bytes from `offset` or throws EInOutError "Read beyond end of file".
void ReadExactly(ReadableFile& file, uint64_t offset, void* buffer, size_t count);
// "Read beyond end of file" for `file`, which holds `read` of the `needed` bytes.
Failure ReadBeyondEnd(const ReadableFile& file, uint64_t needed, uint64_t read);

}  // namespace vexlume
