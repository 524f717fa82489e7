// libjpeg reports errors through a callback that must not return; here it jumps back to the setjmp of
// the call that failed. As with libpng, each libjpeg call that can fail runs in a small C-like function
// with its own setjmp and no object with a destructor, and the throwing happens outside. The file is
// handed to libjpeg through a source of our own, a piece at a time, so that nothing past the picture
// is read and a read failure of the file layer comes out as it is.
#include "image/jpeg_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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

// What libjpeg may allocate: a picture in several scans (progressive ones) holds all its coefficients,
// 2 bytes a sample.
constexpr long kMaxJpegMemory = 512L << 20;
// What is read from the file at a time: libjpeg reads in order, so little is read past the end marker.
constexpr size_t kPieceBytes = 64 * 1024;

struct JpegErrorState {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX] = {};
};

// The file as libjpeg reads it: one piece at a time into `buffer`. A file that ends before its end
// marker is given one, as libjpeg's own sources do, so that the decoder stops where the data stops;
// `ranOut` then tells the rest of the reader that what follows comes from a file cut short.
struct JpegFileSource {
  jpeg_source_mgr Manager{};
  ReadableFile* File = nullptr;
  uint64_t Size = 0;
  uint64_t Next = 0;  // the offset of the first byte after those handed over
  bool RanOut = false;
  // A failure of the file layer, thrown again once libjpeg has been left.
  std::exception_ptr Failure;
  std::vector<uint8_t> Buffer;

  // Fills `buffer` from `next`; false, with `failure` set, when the read fails.
  bool Refill() noexcept {
    try {
      const auto count = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, Size - std::min(Size, Next)));
      const size_t delivered = count == 0 ? 0 : File->ReadAt(Next, Buffer.data(), count);
      Next += delivered;
      if (delivered == 0) {
        static const JOCTET kEndMarker[2] = {0xFF, JPEG_EOI};
        RanOut = true;
        Manager.next_input_byte = kEndMarker;
        Manager.bytes_in_buffer = sizeof kEndMarker;
      } else {
        Manager.next_input_byte = Buffer.data();
        Manager.bytes_in_buffer = delivered;
      }
      return true;
    } catch (...) {
      Failure = std::current_exception();
      return false;
    }
  }
};

[[noreturn]] void OnJpegError(j_common_ptr jpeg) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  (*jpeg->err->format_message)(jpeg, state->Message);
  std::longjmp(state->Jump, 1);
}

// A warning (corrupt data, data that stops short) is a damaged file too: the picture it would give is
// not the one the file meant. Trace messages (level 1 and above) are ignored.
void OnJpegMessage(j_common_ptr jpeg, int level) {
  if (level < 0) OnJpegError(jpeg);
}

JpegFileSource* SourceOf(j_decompress_ptr jpeg) { return static_cast<JpegFileSource*>(jpeg->client_data); }

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr jpeg) {
  if (!SourceOf(jpeg)->Refill()) OnJpegError(reinterpret_cast<j_common_ptr>(jpeg));
  return TRUE;
}

// Skipped segments (Exif, colour profiles, comments) are passed over without being read.
void SkipInput(j_decompress_ptr jpeg, long count) {
  if (count <= 0) return;
  JpegFileSource* source = SourceOf(jpeg);
  const auto skipped = static_cast<uint64_t>(count);
  if (skipped <= source->Manager.bytes_in_buffer) {
    source->Manager.next_input_byte += skipped;
    source->Manager.bytes_in_buffer -= skipped;
    return;
  }
  source->Next += skipped - source->Manager.bytes_in_buffer;
  source->Manager.bytes_in_buffer = 0;
  FillInput(jpeg);
}

// --- The C-like side: each returns false when libjpeg gave up. ---

bool JpegStart(jpeg_decompress_struct* jpeg, JpegFileSource* source) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  if (setjmp(state->Jump)) return false;
  jpeg_create_decompress(jpeg);
  jpeg->mem->max_memory_to_use = kMaxJpegMemory;
  jpeg->client_data = source;
  source->Manager.init_source = InitSource;
  source->Manager.fill_input_buffer = FillInput;
  source->Manager.skip_input_data = SkipInput;
  source->Manager.resync_to_restart = jpeg_resync_to_restart;
  source->Manager.term_source = TermSource;
  jpeg->src = &source->Manager;
  // The Exif block and the colour profile's chunks are kept; libjpeg bounds them by its memory limit.
  jpeg_save_markers(jpeg, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(jpeg, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(jpeg, TRUE);
  return true;
}

// The profile's chunks joined in order, or false when there is none (or it is damaged: libjpeg then
// says so as a warning, which is not taken as damage to the picture).
bool JpegProfile(jpeg_decompress_struct* jpeg, std::vector<uint8_t>& profile) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  if (setjmp(state->Jump)) return false;
  JOCTET* data = nullptr;
  unsigned int size = 0;
  if (!jpeg_read_icc_profile(jpeg, &data, &size) || data == nullptr) return false;
  profile.assign(data, data + size);
  std::free(data);
  return true;
}

bool JpegStartOutput(jpeg_decompress_struct* jpeg, unsigned eighths) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  if (setjmp(state->Jump)) return false;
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

// The source never suspends, so every call gives its row.
bool JpegReadRow(jpeg_decompress_struct* jpeg, uint8_t* row) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  if (setjmp(state->Jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(jpeg, rows, 1) == 1;
}

bool JpegFinish(jpeg_decompress_struct* jpeg) {
  auto* state = reinterpret_cast<JpegErrorState*>(jpeg->err);
  if (setjmp(state->Jump)) return false;
  jpeg_finish_decompress(jpeg);
  return true;
}

// --- The C++ side. ---

// What the coefficients of the whole picture take, which a picture in several scans holds while it
// is decoded: 64 coefficients of 2 bytes a block, the blocks of each component rounded up to whole
// units of its sampling.
uint64_t CoefficientBytes(const jpeg_decompress_struct& jpeg) {
  uint64_t bytes = 0;
  for (int c = 0; c < jpeg.num_components; ++c) {
    const jpeg_component_info& component = jpeg.comp_info[c];
    const auto roundUp = [](uint64_t value, uint64_t unit) { return unit == 0 ? value : (value + unit - 1) / unit * unit; };
    bytes += roundUp(component.width_in_blocks, static_cast<uint64_t>(component.h_samp_factor)) *
             roundUp(component.height_in_blocks, static_cast<uint64_t>(component.v_samp_factor)) * DCTSIZE2 *
             sizeof(JCOEF);
  }
  return bytes;
}

// libjpeg's refusals of a form it does not decode, as against damage.
bool IsUnsupportedForm(int code) {
  switch (code) {
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_CCIR601_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_IMAGE_TOO_BIG:
    case JERR_NOTIMPL:
    case JERR_SOF_UNSUPPORTED:
    case JERR_WIDTH_OVERFLOW:
      return true;
    default:
      return false;
  }
}

class JpegHandle {
 public:
  explicit JpegHandle(ReadableFile& file) {
    Jpeg_.err = jpeg_std_error(&State_.Manager);
    State_.Manager.error_exit = OnJpegError;
    State_.Manager.emit_message = OnJpegMessage;
    Source_.File = &file;
    Source_.Size = file.Size();
    Source_.Buffer.resize(kPieceBytes);
  }
  ~JpegHandle() { jpeg_destroy_decompress(&Jpeg_); }
  JpegHandle(const JpegHandle&) = delete;
  JpegHandle& operator=(const JpegHandle&) = delete;
  jpeg_decompress_struct* Get() { return &Jpeg_; }
  JpegFileSource* Source() { return &Source_; }

  // The failure behind libjpeg's giving up, in words that say what is wrong with the file.
  [[noreturn]] void Fail() const {
    if (Source_.Failure) std::rethrow_exception(Source_.Failure);
    const int code = State_.Manager.msg_code;
    if (code == JERR_OUT_OF_MEMORY) throw Failure(FailureKind::OutOfMemory, "Out of memory");
    if (code == JERR_NO_BACKING_STORE) TooLarge();
    if (code == JERR_NO_SOI)
      throw Failure(FailureKind::JpegError, "The file is not a JPEG file",
                    Source_.Size < 2 ? std::to_string(Source_.Size) + " bytes long" : std::string(State_.Message));
    // Whatever libjpeg met after the data ran out (a warning of data that stops short, tables cut in
    // two, no picture at all) comes of that.
    if (Source_.RanOut) throw Truncated();
    if (IsUnsupportedForm(code))
      throw Failure(FailureKind::JpegError, "The JPEG file is of a form that cannot be decoded", State_.Message);
    throw Failure(FailureKind::JpegError, "The JPEG file is damaged", State_.Message);
  }

  // A picture in several scans holds all its coefficients while it is decoded: one that would need
  // more than the decoder may take is refused from its header.
  void CheckCoefficients() const {
    if (Jpeg_.progressive_mode && CoefficientBytes(Jpeg_) > uint64_t(kMaxJpegMemory)) TooLarge();
  }

  [[noreturn]] void TooLarge() const {
    throw Failure(FailureKind::JpegError, "The JPEG picture is too large to decode",
                  std::to_string(Jpeg_.image_width) + " x " + std::to_string(Jpeg_.image_height) +
                      " pixels in several scans, held whole while decoded: " + std::to_string(CoefficientBytes(Jpeg_)) +
                      " bytes, more than " + std::to_string(kMaxJpegMemory));
  }

  // Whether every coefficient of every component of a progressive picture has reached its full
  // precision. Asked once its scans are all read (they are, before its first row is given) and before
  // libjpeg is finished, which frees the record of them.
  void NoteProgression() {
    ProgressionComplete_ = Jpeg_.progressive_mode && Jpeg_.coef_bits != nullptr;
    for (int c = 0; ProgressionComplete_ && c < Jpeg_.num_components; ++c)
      ProgressionComplete_ =
          std::all_of(Jpeg_.coef_bits[c], Jpeg_.coef_bits[c] + DCTSIZE2, [](int al) { return al == 0; });
  }

  // Once the file is read: whether it ran out before its end marker, and if it did, whether every bit
  // of its picture had arrived. A picture in one scan of all its components is whole when the decoder
  // never wanted for data (that would have been a warning, and Fail); a progressive one when its
  // progression was complete. Of others (arithmetic coding, several sequential scans) that cannot be
  // told: they are refused as truncated.
  JpegEnding Ending() const {
    JpegEnding ending{.EndMarkerMissing = Source_.RanOut, .FileSize = Source_.Size};
    if (!Source_.RanOut) return ending;
    bool whole = false;
    if (Jpeg_.arith_code) {
      // Arithmetic decoding pads what is missing without a word.
    } else if (Jpeg_.progressive_mode) {
      whole = ProgressionComplete_;
    } else {
      whole = Jpeg_.input_scan_number == 1 && Jpeg_.comps_in_scan == Jpeg_.num_components;
    }
    if (!whole) throw Truncated();
    return ending;
  }

 private:
  Failure Truncated() const {
    return Failure(FailureKind::JpegError, "The JPEG file is truncated",
                   "at byte " + std::to_string(Source_.Size) + ", before the end of its picture");
  }

  JpegErrorState State_;
  JpegFileSource Source_;
  jpeg_decompress_struct Jpeg_{};
  bool ProgressionComplete_ = false;
};

// The Exif block of the first APP1 segment that holds one.
void HandExif(const jpeg_decompress_struct& jpeg, PictureRows& rows) {
  for (jpeg_saved_marker_ptr marker = jpeg.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
      rows.SetExif(marker->data, marker->data_length);
      return;
    }
  }
}

}  // namespace

JpegEnding ReadJpeg(ReadableFile& file, PictureRows& rows) {
  JpegHandle handle(file);
  jpeg_decompress_struct* jpeg = handle.Get();
  if (!JpegStart(jpeg, handle.Source())) handle.Fail();
  CheckDecodedPixels(jpeg->image_width, jpeg->image_height);
  handle.CheckCoefficients();
  HandExif(*jpeg, rows);
  std::vector<uint8_t> profile;
  if (JpegProfile(jpeg, profile)) rows.SetProfile(profile.data(), profile.size());
  unsigned eighths = rows.EighthsWanted(jpeg->image_width, jpeg->image_height);
  eighths = eighths < 1 ? 1 : eighths > 8 ? 8 : eighths;
  if (!JpegStartOutput(jpeg, eighths)) handle.Fail();

  const uint32_t width = jpeg->output_width;
  const uint32_t height = jpeg->output_height;
  const bool inks = jpeg->out_color_space == JCS_CMYK;
  std::vector<uint8_t> decoded(size_t{width} * (inks ? 4 : 3));
  // Adobe's CMYK and YCCK pictures store their inks inverted: a sample is the share of white left.
  rows.Begin(width, height,
             !inks ? StoredPixels::Rgb : jpeg->saw_Adobe_marker ? StoredPixels::InvertedCmyk : StoredPixels::Cmyk);
  for (uint32_t y = 0; y < height; ++y) {
    if (!JpegReadRow(jpeg, decoded.data())) handle.Fail();
    rows.Row(y, decoded.data());
  }
  handle.NoteProgression();
  if (!JpegFinish(jpeg)) handle.Fail();
  const JpegEnding ending = handle.Ending();
  rows.End();
  return ending;
}

}  // namespace vexlume
