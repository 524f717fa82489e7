// Failure kinds of a run. Every fault becomes a Failure at the place it happens; only the program's
// entry turns it into the report on standard error and an exit status.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vexlume {

// The kinds of failure, each reported by its name (KindName).
enum class FailureKind {
  InOutError,       // EInOutError: a file or console operation failed, by the system's error code
  FileOpenError,    // EFOpenError: a picture cannot be opened
  InvalidGraphic,   // EInvalidGraphic: a BMP file does not hold together, or a picture is of no format read
  OutOfMemory,      // EOutOfMemory
  PngError,         // EPngError: a PNG file is damaged or unsupported (the decoder's message)
  JpegError,        // EJpegError: a JPEG file is damaged or unsupported (the decoder's message)
  WebpError,        // EWebpError: a WebP file is damaged or unsupported
  GifError,         // EGifError: a GIF file is damaged or unsupported (the decoder's message)
  TiffError,        // ETiffError: a TIFF file is damaged or unsupported (the decoder's message)
  HeifError,        // EHeifError: a HEIF or AVIF file is damaged or unsupported (the decoder's message)
  PictureTooLarge,  // EPictureTooLarge: more than a run can convert or decode
  InvalidFiles,     // EInvalidFiles: a picture's three files do not fit together (vexlume-view)
};

// "EInOutError", "EFOpenError", ...
const char* KindName(FailureKind kind);

// A run that cannot go on, of a `Kind`; `Message` is the text shown on the report's second line: the failure's own words first, so that
// anything matching them keeps working, then the file it is about and, in brackets, the details:
//   Read beyond end of file: "pal.bin" (768 bytes needed, 700 read)
class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, std::string words, std::string detail = {});
  FailureKind Kind() const { return Kind_; }
  const std::string& Words() const { return Words_; }
  std::string Message() const;
  bool NamesFile() const { return FileName_.has_value() || FileInWords_; }
  // A failure whose words name its file themselves ("Cannot open file "/full/path". ...").
  static Failure WithFileInWords(FailureKind kind, std::string words);
  // The same failure about the file `fileName` (as the user gave it, or as it was derived). A
  // failure that names its file already stays as it is: the innermost name is the precise one.
  Failure NamingFile(const std::string& fileName) const;
  // The same failure with `more` added to its details.
  Failure WithDetail(const std::string& more) const;

 private:
  FailureKind Kind_;
  std::string Words_;
  std::string Detail_;
  std::optional<std::string> FileName_;
  bool FileInWords_ = false;
};

// Exit statuses of the orderly stops and of a failed run.
inline constexpr int kUsageRequested = 0;  // no arguments at all, or a request for the usage text
inline constexpr int kUsageError = 2;      // a command line or an input name that cannot be used
inline constexpr int kNotConverted = 1;    // a named file missing, a picture of the wrong pixel size
inline constexpr int kRunFailed = 1;       // a failure, reported on standard error
inline constexpr int kInterrupted = 130;   // 128 + SIGINT: what a shell sees of a run that Ctrl-C ended

// A command line or an input name that cannot be used: the program shows its usage text and ends
// with kUsageError; `reason` says why, on standard error.
struct UsageError {
  std::string Reason;
};

// An orderly stop: what it had to say is printed already; the run ends with this exit status. A
// stop for a command line that cannot be used says why in `reason`, which goes to standard error.
struct OrderlyStop {
  explicit OrderlyStop(int status, std::string why = {}) : ExitStatus(status), Reason(std::move(why)) {}
  int ExitStatus;
  std::string Reason;
};

// A run that Ctrl-C stopped, after it kept what it had: the outputs written are complete. The run
// ends with kInterrupted; a program's main then ends as an interrupted process does, by SIGINT, so
// that a shell loop around it stops too.
struct Interrupted {};

// The words for a file that is read but is a FIFO, a device or the like: only regular files are.
inline constexpr const char* kNotRegularFile = "Not a regular file";

// The I/O result codes that the report knows by name.
enum InOutCode : int {
  kFileNotFound = 2,
  kInvalidFilename = 3,
  kTooManyOpenFiles = 4,
  kFileAccessDenied = 5,
  kReadBeyondEnd = 100,
  kDiskFull = 101,
};

// The system's text for an error number, without trailing spaces, line breaks and full stops.
std::string SystemErrorText(int errorNumber);

// "File not found", "Disk full", ... or "I/O error N" for a code without a text of its own.
std::string InOutMessage(int code);

// EInOutError for an I/O code.
Failure InOutFailure(int code);
[[noreturn]] void ThrowInOutError(int code);
[[noreturn]] void ThrowInvalidBitmap();

// What a file operation did, for mapping a system error number to a code.
enum class FileOperation { OpenForReading, Create, Read, Write, Close, Rename };

// The I/O code for a system error number (errno) met in `operation`. Numbers without a code of their
// own are returned unchanged, so that the message shows them as "I/O error N".
int InOutCodeForErrno(int errorNumber, FileOperation operation);

// EInOutError for errno `errorNumber` met in `operation`. An errno that maps to no named code is shown
// as "I/O error <errno> (<the system's text>)", even when its number happens to equal a named code.
Failure SystemFailure(int errorNumber, FileOperation operation);

}  // namespace vexlume
