#include "image/png_stream.h"

#include <algorithm>
#include <limits>

#include "image/png_library.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

// Hundreds of small chunks a system call, and little read beyond the rows that a cropped read keeps.
constexpr size_t kReadAheadBytes = 4096;
// What the meter inflates into and throws away at a time.
constexpr size_t kSinkBytes = 32768;

voidpf AllocateForZlib(voidpf memory, uInt items, uInt size) {
  return static_cast<PngMemory*>(memory)->Allocate(size_t{items} * size);
}

void ReleaseForZlib(voidpf memory, voidpf block) { static_cast<PngMemory*>(memory)->Release(block); }

}  // namespace

PngByteSource::PngByteSource(ReadableFile& file) : File_(file), Buffer_(kReadAheadBytes) {}

bool PngByteSource::Read(uint8_t* data, size_t count) {
  const size_t buffered = std::min(count, End_ - Start_);
  std::copy_n(Buffer_.begin() + static_cast<std::ptrdiff_t>(Start_), buffered, data);
  Start_ += buffered;
  data += buffered;
  count -= buffered;
  if (count == 0) return true;
  // The buffer is empty now. A large read goes straight into the caller's memory.
  if (count >= Buffer_.size()) {
    const size_t delivered = File_.ReadAt(FileOffset_, data, count);
    FileOffset_ += delivered;
    return delivered == count;
  }
  Start_ = 0;
  End_ = File_.ReadAt(FileOffset_, Buffer_.data(), Buffer_.size());
  FileOffset_ += End_;
  const size_t rest = std::min(count, End_);
  std::copy_n(Buffer_.begin(), rest, data);
  Start_ = rest;
  return rest == count;
}

InflateMeter::InflateMeter(PngMemory& memory) : Sink_(kSinkBytes) {
  Stream_.zalloc = AllocateForZlib;
  Stream_.zfree = ReleaseForZlib;
  Stream_.opaque = &memory;
  // Window size 0: the one the stream's header names, as libpng inflates it.
  const int result = inflateInit2(&Stream_, 0);
  if (result == Z_MEM_ERROR) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  // Any other refusal leaves nothing to count; libpng reports it when it starts on the image data.
  Inflating_ = result == Z_OK;
#if ZLIB_VERNUM >= 0x1290
  // The stream's check value is libpng's to verify: a wrong one ends the stream here as well as there.
  if (Inflating_) inflateValidate(&Stream_, 0);
#endif
}

// inflateEnd refuses a stream that inflateInit2 did not set up, and frees one that it did.
InflateMeter::~InflateMeter() { inflateEnd(&Stream_); }

void InflateMeter::Take(const uint8_t* data, size_t count, uint64_t limit) {
  while (Inflating_ && count > 0) {
    const auto piece = static_cast<uInt>(std::min<size_t>(count, std::numeric_limits<uInt>::max()));
    Stream_.next_in = const_cast<Bytef*>(data);
    Stream_.avail_in = piece;
    int result = Z_OK;
    // A full sink may leave output behind (the rest of a match) that these bytes already give.
    while (result == Z_OK && (Stream_.avail_in > 0 || Stream_.avail_out == 0)) {
      Stream_.next_out = Sink_.data();
      Stream_.avail_out = static_cast<uInt>(Sink_.size());
      result = inflate(&Stream_, Z_NO_FLUSH);
      Inflated_ += Sink_.size() - Stream_.avail_out;
      // Past the limit nothing more is inflated: the caller refuses the picture.
      if (Inflated_ > limit) {
        Inflating_ = false;
        break;
      }
    }
    if (!Inflating_) break;
    if (result == Z_MEM_ERROR) throw Failure(FailureKind::OutOfMemory, "Out of memory");
    // The end of the stream, or damage that stops any inflating here.
    if (result != Z_OK && result != Z_BUF_ERROR) Inflating_ = false;
    data += piece;
    count -= piece;
  }
  Stream_.next_in = nullptr;
  Stream_.avail_in = 0;
}

}  // namespace vexlume
