// libpng reports errors by longjmp. As in the decoder, each libpng call that can fail runs inside a
// small C-like function with its own setjmp and no object with a destructor; the C++ work, and the
// throwing, happen outside.
#include "image/png_writer.h"


#include <cstdio>
#include <exception>
#include <vector>

#include "image/png_errors.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

struct PngWriteContext : PngErrorState {
  WritableFile* file = nullptr;
};

void WriteData(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PngWriteContext*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    context->file->Write(data, length);
  } catch (...) {
    context->fileFailure = std::current_exception();
    failed = true;
  }
  // Only outside the handler: the jump must not leave an exception half handled.
  if (failed) png_error(png, "Write Error");
}

// Every byte goes to the file as libpng hands it over; there is nothing to flush.
void FlushData(png_structp) {}

// --- The C-like side: each returns false when libpng gave up. ---

bool PngWriteHeader(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
                    const png_color* colors) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colors, PNG_MAX_PALETTE_LENGTH);
  png_write_info(png, info);
  return true;
}

bool PngWriteRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool PngWriteEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

// --- The C++ side. ---

class PngWriteHandles {
 public:
  explicit PngWriteHandles(PngWriteContext& context) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) {
      png_destroy_write_struct(&png_, &info_);
      throw Failure(FailureKind::OutOfMemory, "Out of memory");
    }
  }
  ~PngWriteHandles() { png_destroy_write_struct(&png_, &info_); }
  PngWriteHandles(const PngWriteHandles&) = delete;
  PngWriteHandles& operator=(const PngWriteHandles&) = delete;
  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

void WriteIndexedPng(WritableFile& file, uint32_t width, uint32_t height, const Palette& palette,
                     const PngRowSource& rows) {
  PngWriteContext context;
  context.file = &file;
  PngWriteHandles handles(context);
  png_structp png = handles.Png();
  png_infop info = handles.Info();
  png_set_write_fn(png, &context, WriteData, FlushData);

  png_color colors[PNG_MAX_PALETTE_LENGTH];
  static_assert(PNG_MAX_PALETTE_LENGTH == std::tuple_size<Palette>::value);
  for (size_t i = 0; i < palette.size(); ++i)
    colors[i] = png_color{static_cast<png_byte>(palette[i]), static_cast<png_byte>(palette[i] >> 8),
                          static_cast<png_byte>(palette[i] >> 16)};
  if (!PngWriteHeader(png, info, width, height, colors)) ThrowPngFailure(context);

  std::vector<png_byte> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    rows(y, row.data());
    if (!PngWriteRow(png, row.data())) ThrowPngFailure(context);
  }
  if (!PngWriteEnd(png, info)) ThrowPngFailure(context);
}

}  // namespace vexlume
