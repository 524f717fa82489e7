// libjpeg reports errors through a callback that must not return; here it jumps back to the setjmp of
// the call that failed. As with libpng, each libjpeg call that can fail runs in a small C-like function
// with its own setjmp and no object with a destructor, and the throwing happens outside.
#include "image/jpeg_reader.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs the declarations of stdio.h first.
#include <jpeglib.h>
#include <jerror.h>

#include "image/decode_bounds.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

// What libjpeg may allocate: a progressive picture holds all its coefficients, 2 bytes a sample.
constexpr long kMaxJpegMemory = 512L << 20;

struct JpegErrorState {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void OnJpegError(j_common_ptr jpeg) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  (*jpeg->err->format_message)(jpeg, state->message);
  std::longjmp(state->jump, 1);
}

// A warning (corrupt data, a file cut short) is a damaged file too: the picture it would give is not
// the one the file meant. Trace messages (level 1 and above) are ignored.
void OnJpegMessage(j_common_ptr jpeg, int level) {
  if (level < 0) OnJpegError(jpeg);
}

// --- The C-like side: each returns false when libjpeg gave up. ---

bool JpegStart(jpeg_decompress_struct* jpeg, const uint8_t* data, size_t size) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  if (setjmp(state->jump)) return false;
  jpeg_create_decompress(jpeg);
  jpeg->mem->max_memory_to_use = kMaxJpegMemory;
  jpeg_mem_src(jpeg, data, static_cast<unsigned long>(size));
  jpeg_read_header(jpeg, TRUE);
  return true;
}

bool JpegStartOutput(jpeg_decompress_struct* jpeg, unsigned eighths) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  if (setjmp(state->jump)) return false;
  jpeg->scale_num = eighths;
  jpeg->scale_denom = 8;
  // The accurate integer transform and fancy upsampling: the same bits from every implementation.
  jpeg->dct_method = JDCT_ISLOW;
  jpeg->do_fancy_upsampling = TRUE;
  const bool inks = jpeg->jpeg_color_space == JCS_CMYK || jpeg->jpeg_color_space == JCS_YCCK;
  jpeg->out_color_space = inks ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(jpeg);
  return true;
}

// A source in memory never suspends, so every call gives its row.
bool JpegReadRow(jpeg_decompress_struct* jpeg, uint8_t* row) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  if (setjmp(state->jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(jpeg, rows, 1) == 1;
}

bool JpegFinish(jpeg_decompress_struct* jpeg) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  if (setjmp(state->jump)) return false;
  jpeg_finish_decompress(jpeg);
  return true;
}

// --- The C++ side. ---

class JpegHandle {
 public:
  JpegHandle() {
    jpeg_.err = jpeg_std_error(&state_.manager);
    state_.manager.error_exit = OnJpegError;
    state_.manager.emit_message = OnJpegMessage;
  }
  ~JpegHandle() { jpeg_destroy_decompress(&jpeg_); }
  JpegHandle(const JpegHandle&) = delete;
  JpegHandle& operator=(const JpegHandle&) = delete;
  jpeg_decompress_struct* Get() { return &jpeg_; }
  [[noreturn]] void Fail() const {
    if (state_.manager.msg_code == JERR_OUT_OF_MEMORY) throw Failure(FailureKind::OutOfMemory, "Out of memory");
    throw Failure(FailureKind::JpegError, state_.message);
  }

 private:
  JpegErrorState state_;
  jpeg_decompress_struct jpeg_{};
};

// Adobe's CMYK and YCCK pictures store their inks inverted: a sample is the share of white left.
void InksToRgb(const uint8_t* inks, uint8_t* rgb, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, inks += 4, rgb += 3) {
    const unsigned black = inks[3];
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>((inks[c] * black + 127) / 255);
  }
}

}  // namespace

void ReadJpeg(ReadableFile& file, RgbRowSink& sink) {
  const uint64_t size = file.Size();
  std::vector<uint8_t> data(static_cast<size_t>(size));
  ReadExactly(file, 0, data.data(), data.size());

  JpegHandle handle;
  jpeg_decompress_struct* jpeg = handle.Get();
  if (!JpegStart(jpeg, data.data(), data.size())) handle.Fail();
  CheckTruecolorPixels(jpeg->image_width, jpeg->image_height);
  unsigned eighths = sink.EighthsWanted(jpeg->image_width, jpeg->image_height);
  eighths = eighths < 1 ? 1 : eighths > 8 ? 8 : eighths;
  if (!JpegStartOutput(jpeg, eighths)) handle.Fail();

  const uint32_t width = jpeg->output_width;
  const uint32_t height = jpeg->output_height;
  const bool inks = jpeg->out_color_space == JCS_CMYK;
  std::vector<uint8_t> decoded(size_t{width} * (inks ? 4 : 3));
  std::vector<uint8_t> rgb(inks ? size_t{width} * 3 : 0);
  sink.Begin(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    if (!JpegReadRow(jpeg, decoded.data())) handle.Fail();
    if (inks) InksToRgb(decoded.data(), rgb.data(), width);
    sink.Row(y, inks ? rgb.data() : decoded.data());
  }
  if (!JpegFinish(jpeg)) handle.Fail();
}

}  // namespace vexlume
