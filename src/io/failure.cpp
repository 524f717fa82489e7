#include "io/failure.h"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include "io/wide_text.h"
#endif

namespace vexlume {

// On Windows the error numbers are the system's own codes (GetLastError), not the C runtime's errno.
std::string SystemErrorText(int errorNumber) {
#ifdef _WIN32
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(errorNumber), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer),
      0, nullptr);
  std::string text = length > 0 ? Utf8FromWide(std::wstring_view(buffer, length)) : "Unknown error " + std::to_string(errorNumber);
  if (buffer != nullptr) LocalFree(buffer);
#else
  std::string text = std::strerror(errorNumber);
#endif
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '.'))
    text.pop_back();
  return text;
}

const char* KindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::InOutError: return "EInOutError";
    case FailureKind::FileOpenError: return "EFOpenError";
    case FailureKind::InvalidGraphic: return "EInvalidGraphic";
    case FailureKind::OutOfMemory: return "EOutOfMemory";
    case FailureKind::PngError: return "EPngError";
    case FailureKind::JpegError: return "EJpegError";
    case FailureKind::WebpError: return "EWebpError";
    case FailureKind::GifError: return "EGifError";
    case FailureKind::TiffError: return "ETiffError";
    case FailureKind::HeifError: return "EHeifError";
    case FailureKind::PictureTooLarge: return "EPictureTooLarge";
    case FailureKind::InvalidFiles: return "EInvalidFiles";
  }
  return "EUnknown";
}

Failure::Failure(FailureKind kind, std::string words, std::string detail)
    : std::runtime_error(std::string(KindName(kind)) + ": " + words), Kind_(kind), Words_(std::move(words)),
      Detail_(std::move(detail)) {}

std::string Failure::Message() const {
  std::string message = Words_;
  if (FileName_) message += ": \"" + *FileName_ + "\"";
  if (!Detail_.empty()) message += " (" + Detail_ + ")";
  return message;
}

Failure Failure::NamingFile(const std::string& fileName) const {
  Failure named = *this;
  if (!named.NamesFile()) named.FileName_ = fileName;
  return named;
}

Failure Failure::WithDetail(const std::string& more) const {
  Failure detailed = *this;
  detailed.Detail_ += (detailed.Detail_.empty() ? "" : "; ") + more;
  return detailed;
}

Failure Failure::WithFileInWords(FailureKind kind, std::string words) {
  Failure failure(kind, std::move(words));
  failure.FileInWords_ = true;
  return failure;
}

std::string InOutMessage(int code) {
  switch (code) {
    case kFileNotFound: return "File not found";
    case kInvalidFilename: return "Invalid filename";
    case kTooManyOpenFiles: return "Too many open files";
    case kFileAccessDenied: return "File access denied";
    case kReadBeyondEnd: return "Read beyond end of file";
    case kDiskFull: return "Disk full";
    default: return "I/O error " + std::to_string(code);
  }
}

Failure InOutFailure(int code) { return Failure(FailureKind::InOutError, InOutMessage(code)); }

void ThrowInOutError(int code) { throw InOutFailure(code); }

void ThrowInvalidBitmap() { throw Failure(FailureKind::InvalidGraphic, "Bitmap image is not valid"); }

namespace {
constexpr int kUnmapped = -1;

#ifdef _WIN32
int NamedCodeForErrno(int errorNumber, FileOperation operation) {
  switch (errorNumber) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return operation == FileOperation::OpenForReading ? kFileNotFound : kInvalidFilename;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE: return kInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES: return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return kFileAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return kDiskFull;
    // A sharing violation (a file that another program holds open) keeps the system's words, which
    // say so.
    default: return kUnmapped;
  }
}
#else
int NamedCodeForErrno(int errorNumber, FileOperation operation) {
  switch (errorNumber) {
    case ENOENT:
      return operation == FileOperation::OpenForReading ? kFileNotFound : kInvalidFilename;
    case ENOTDIR:
    case ENAMETOOLONG: return kInvalidFilename;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kFileAccessDenied;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    default: return kUnmapped;
  }
}
#endif
}  // namespace

int InOutCodeForErrno(int errorNumber, FileOperation operation) {
  const int code = NamedCodeForErrno(errorNumber, operation);
  return code == kUnmapped ? errorNumber : code;
}

Failure SystemFailure(int errorNumber, FileOperation operation) {
  const int code = NamedCodeForErrno(errorNumber, operation);
  if (code != kUnmapped) return InOutFailure(code);
  return Failure(FailureKind::InOutError, "I/O error " + std::to_string(errorNumber) + " (" + SystemErrorText(errorNumber) + ")");
}

}  // namespace vexlume
