#include "io/failure.h"

#include <cerrno>
#include <utility>

namespace vexlume {

Failure::Failure(std::string kind, std::string words, std::string detail)
    : std::runtime_error(kind + ": " + words), kind_(std::move(kind)), words_(std::move(words)),
      detail_(std::move(detail)) {}

std::string Failure::Message() const {
  std::string message = words_;
  if (fileName_) message += ": \"" + *fileName_ + "\"";
  if (!detail_.empty()) message += " (" + detail_ + ")";
  return message;
}

Failure Failure::NamingFile(const std::string& fileName) const {
  Failure named = *this;
  if (!named.NamesFile()) named.fileName_ = fileName;
  return named;
}

Failure Failure::WithFileInWords(std::string kind, std::string words) {
  Failure failure(std::move(kind), std::move(words));
  failure.fileInWords_ = true;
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

void ThrowInOutError(int code) { throw Failure(kInOutError, InOutMessage(code)); }

void ThrowInvalidBitmap() { throw Failure(kInvalidGraphic, "Bitmap image is not valid"); }

namespace {
constexpr int kUnmapped = -1;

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
}  // namespace

int InOutCodeForErrno(int errorNumber, FileOperation operation) {
  const int code = NamedCodeForErrno(errorNumber, operation);
  return code == kUnmapped ? errorNumber : code;
}

void ThrowSystemError(int errorNumber, FileOperation operation) {
  const int code = NamedCodeForErrno(errorNumber, operation);
  if (code == kUnmapped) throw Failure(kInOutError, "I/O error " + std::to_string(errorNumber));
  ThrowInOutError(code);
}

}  // namespace vexlume
