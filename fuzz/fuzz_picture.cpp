// The fitter's picture reading on arbitrary bytes, every format chosen by the content as vexlume-fit
// chooses it: a refusal is a Failure, never a crash, and the rows come as the sink was told. The last
// byte chooses how many eighths a scaling reader is asked for, the lowest bit of the one before it
// whether the rows are taken with alpha and at 16 bits where the picture has more than 8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/picture_colors.h"
#include "io/failure.h"
#include "support/memory_files.h"

namespace {

// Larger pictures are refused here, as a caller may refuse them: the readers bound them, but each
// would take seconds to decode and starve the search. A picture without pixels is refused as the
// fitter's frame refuses it (a BMP reader would otherwise deliver its empty rows, up to 2^31).
constexpr uint64_t kMaxFuzzedPixels = uint64_t{1} << 22;

void RefuseLarge(uint32_t width, uint32_t height) {
  if (uint64_t{width} * height > kMaxFuzzedPixels)
    throw vexlume::Failure(vexlume::FailureKind::PictureTooLarge, "Larger than the fuzzing takes");
}

void RefuseEmpty(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) throw vexlume::Failure(vexlume::FailureKind::InvalidGraphic, "No pixels");
}

class CheckedRows final : public vexlume::RgbRowSink {
 public:
  // `wide`: rows are taken with alpha, and at 16 bits from a picture of more than 8.
  CheckedRows(unsigned eighths, bool wide) : Eighths_(eighths), Wide_(wide) {}
  unsigned EighthsWanted(uint32_t width, uint32_t height) override {
    RefuseLarge(width, height);
    return Eighths_;
  }
  void Begin(uint32_t width, uint32_t height) override {
    RefuseLarge(width, height);
    RefuseEmpty(width, height);
    Width_ = width, Height_ = height;
  }
  void Row(uint32_t y, const uint8_t* rgb) override {
    if (y != Next_++ || y >= Height_) std::abort();
    // Every byte of the row is read, so that a short row shows under the sanitizers.
    for (size_t i = 0; i < size_t{Width_} * 3; ++i) Sum_ += rgb[i];
  }
  bool TakesAlpha() const override { return Wide_; }
  void RowRgba(uint32_t y, const uint8_t* rgba) override {
    if (y != Next_++ || y >= Height_) std::abort();
    for (size_t i = 0; i < size_t{Width_} * 4; ++i) Sum_ += rgba[i];
  }
  bool TakesWide() const override { return Wide_; }
  void RowWide(uint32_t y, const uint16_t* rgba) override {
    if (y != Next_++ || y >= Height_) std::abort();
    for (size_t i = 0; i < size_t{Width_} * 4; ++i) Sum_ += rgba[i];
  }

 private:
  unsigned Eighths_;
  bool Wide_;
  uint32_t Width_ = 0, Height_ = 0, Next_ = 0;
  unsigned Sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexlume::MemoryFileSystem files;
  files.Files["in.picture"].assign(data, data + size);
  // The last byte chooses the scale, the one before it the form of the rows.
  CheckedRows rows(size > 0 ? data[size - 1] % 8 + 1 : 8, size > 1 && (data[size - 2] & 1) != 0);
  try {
    vexlume::ReadPictureColors(files, "in.picture", rows);
  } catch (const vexlume::Failure&) {
  }
  return 0;
}
