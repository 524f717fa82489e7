#include "image/bmp_rle.h"

#include <algorithm>
#include <vector>

#include "io/failure.h"

namespace vexlume {
namespace {

// What a cursor reads of the file at a time.
constexpr size_t kChunkSize = 64 * 1024;

// The bytes from an offset to the end of the file, one at a time, read a chunk at a time. Running out
// means the stream ended without its end mark.
class ByteCursor {
 public:
  ByteCursor(BmpFileReader& reader, uint64_t offset) : Reader_(reader), Next_(offset) {}
  uint8_t Next() {
    if (Position_ == Buffer_.size()) Refill();
    return Buffer_[Position_++];
  }

 private:
  void Refill() {
    if (Next_ >= Reader_.Size()) ThrowInvalidBitmap();
    Buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kChunkSize, Reader_.Size() - Next_)));
    Reader_.Read(Next_, Buffer_.data(), Buffer_.size());
    Next_ += Buffer_.size();
    Position_ = 0;
  }

  BmpFileReader& Reader_;
  uint64_t Next_;
  std::vector<uint8_t> Buffer_;
  size_t Position_ = 0;
};

// Where an RLE stream stands in the picture. Positions count from the bottom left, as the stream
// goes; only pixels inside the kept part are stored.
class RleCanvas {
 public:
  RleCanvas(uint32_t width, uint32_t height, BmpKeptPixels& kept) : Width_(width), Height_(height), Kept_(kept) {}

  // Before a run of `count` pixels: it must stay inside its row.
  void BeginRun(unsigned count) {
    if (Y_ >= Height_ || X_ + count > Width_) ThrowInvalidBitmap();
    const uint64_t rowFromTop = Height_ - 1 - Y_;
    KeptRow_ = rowFromTop < Kept_.Height;
  }
  void Put(uint8_t value) {
    if (KeptRow_ && X_ < Kept_.Width)
      Kept_.Set(static_cast<uint32_t>(X_), static_cast<uint32_t>(Height_ - 1 - Y_), value);
    ++X_;
  }
  void EndOfLine() {
    X_ = 0;
    ++Y_;
  }
  void Delta(unsigned right, unsigned up) {
    if (X_ + right > Width_ || Y_ + up >= Height_) ThrowInvalidBitmap();
    X_ += right;
    Y_ += up;
  }

 private:
  uint64_t Width_;
  uint64_t Height_;
  BmpKeptPixels& Kept_;
  uint64_t X_ = 0;
  uint64_t Y_ = 0;
  bool KeptRow_ = false;
};

// The stream structure common to RLE8 and RLE4; the two differ only in how a run's pixels come
// out of its bytes.
template <typename EncodedRun, typename AbsoluteRun>
void DecodeRuns(ByteCursor& in, RleCanvas& canvas, EncodedRun encodedRun, AbsoluteRun absoluteRun) {
  for (;;) {
    const uint8_t count = in.Next();
    const uint8_t value = in.Next();
    if (count != 0) {
      canvas.BeginRun(count);
      encodedRun(count, value);
      continue;
    }
    switch (value) {
      case 0: canvas.EndOfLine(); break;
      case 1: return;
      case 2: {
        const uint8_t right = in.Next();
        const uint8_t up = in.Next();
        canvas.Delta(right, up);
        break;
      }
      default:
        canvas.BeginRun(value);
        absoluteRun(value);
        break;
    }
  }
}

void DecodeRle8(ByteCursor& in, RleCanvas& canvas) {
  DecodeRuns(
      in, canvas,
      [&](unsigned count, uint8_t value) {
        for (unsigned i = 0; i < count; ++i) canvas.Put(value);
      },
      [&](unsigned count) {
        for (unsigned i = 0; i < count; ++i) canvas.Put(in.Next());
        if (count % 2 != 0) in.Next();
      });
}

void DecodeRle4(ByteCursor& in, RleCanvas& canvas) {
  DecodeRuns(
      in, canvas,
      [&](unsigned count, uint8_t value) {
        for (unsigned i = 0; i < count; ++i) canvas.Put(i % 2 == 0 ? value >> 4 : value & 0x0F);
      },
      [&](unsigned count) {
        uint8_t pair = 0;
        for (unsigned i = 0; i < count; ++i) {
          if (i % 2 == 0) pair = in.Next();
          canvas.Put(i % 2 == 0 ? pair >> 4 : pair & 0x0F);
        }
        const unsigned bytes = (count + 1) / 2;
        if (bytes % 2 != 0) in.Next();
      });
}

}  // namespace

void DecodeRle(BmpFileReader& reader, uint64_t offset, RleCoding coding, uint32_t width, uint32_t height,
               BmpKeptPixels& kept) {
  ByteCursor in(reader, offset);
  RleCanvas canvas(width, height, kept);
  if (coding == RleCoding::EightBit)
    DecodeRle8(in, canvas);
  else
    DecodeRle4(in, canvas);
}

}  // namespace vexlume
