// libpng reports errors by longjmp. Each libpng call that can fail runs inside a small C-like function
// with its own setjmp and no object with a destructor, which returns false when libpng gave up; the
// C++ work, and the throwing, happen in the classes outside. The error callback never returns into
// libpng: it keeps the message and jumps back to the setjmp of the call that failed. A callback of
// ours that fails keeps its exception and lets libpng give up, so that it is rethrown unchanged.
#include "image/png_library.h"

#include <png.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <tuple>

#include "io/failure.h"
#include "io/files.h"

namespace vexlume {

static_assert(static_cast<int>(PngColorType::Grey) == PNG_COLOR_TYPE_GRAY);
static_assert(static_cast<int>(PngColorType::Rgb) == PNG_COLOR_TYPE_RGB);
static_assert(static_cast<int>(PngColorType::Indexed) == PNG_COLOR_TYPE_PALETTE);
static_assert(static_cast<int>(PngColorType::GreyAlpha) == PNG_COLOR_TYPE_GRAY_ALPHA);
static_assert(static_cast<int>(PngColorType::Rgba) == PNG_COLOR_TYPE_RGB_ALPHA);
static_assert(PNG_MAX_PALETTE_LENGTH == std::tuple_size<Palette>::value);

namespace {

// libpng's own default; a header beyond it is refused as damaged.
constexpr png_uint_32 kMaxDimension = 1000000;
// The ancillary chunks libpng may keep.
constexpr png_uint_32 kMaxCachedChunks = 128;
// The type of an IDAT chunk as png_get_io_chunk_type gives it.
constexpr png_uint_32 kImageDataChunk = 0x49444154;

}  // namespace

// The error pointer, and for reading also the memory pointer, of every libpng struct made here.
struct PngErrorState {
  // A failure of our own inside a callback.
  std::exception_ptr fileFailure;
  PngMemory* memory = nullptr;
  bool outOfMemory = false;
  char message[256] = {};
  // The first warning libpng gave of an iCCP chunk, which it then dropped.
  std::string profileProblem;
};

struct PngReadHandles {
  PngErrorState errors;
  PngInput* input = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadHandles() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct PngWriteHandles {
  PngErrorState errors;
  WritableFile* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriteHandles() { png_destroy_write_struct(&png, &info); }
};

namespace {

// --- libpng's callbacks. ---

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

// Warnings change nothing for us, but for one of a colour profile that libpng drops: the user is told.
void OnPngWarning(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrorState*>(png_get_error_ptr(png));
  if (message != nullptr && errors != nullptr && std::strncmp(message, "iCCP", 4) == 0 && errors->profileProblem.empty())
    errors->profileProblem = message;
}

// No part of a PNG that libpng holds needs more than this at once (its chunks are bounded by
// kPngMaxChunkBytes, its rows by the pictures' bounds): a larger request comes from a damaged file,
// and is refused as libpng refuses what it cannot have, in its own words.
constexpr png_alloc_size_t kPngLargestBlock = png_alloc_size_t{64} << 20;

// A failed allocation is remembered: libpng's words for it vary with where it happened.
png_voidp AllocateForPng(png_structp png, png_alloc_size_t size) {
  if (size > kPngLargestBlock) return nullptr;
  auto* errors = static_cast<PngErrorState*>(png_get_mem_ptr(png));
  void* block = errors->memory->Allocate(size);
  if (block == nullptr) errors->outOfMemory = true;
  return block;
}

void ReleaseForPng(png_structp png, png_voidp block) {
  static_cast<PngErrorState*>(png_get_mem_ptr(png))->memory->Release(block);
}

PngFilePart PartBeingRead(png_structp png) {
  const bool imageData = (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_DATA &&
                         png_get_io_chunk_type(png) == kImageDataChunk;
  return imageData ? PngFilePart::ImageData : PngFilePart::Other;
}

void ReadData(png_structp png, png_bytep data, size_t length) {
  auto* handles = static_cast<PngReadHandles*>(png_get_io_ptr(png));
  bool complete = false;
  bool failed = false;
  try {
    complete = handles->input->Read(data, length, PartBeingRead(png));
  } catch (...) {
    handles->errors.fileFailure = std::current_exception();
    failed = true;
  }
  // Only outside the handler: the jump must not leave an exception half handled.
  if (failed || !complete) png_error(png, "Read Error");
}

void WriteData(png_structp png, png_bytep data, size_t length) {
  auto* handles = static_cast<PngWriteHandles*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    handles->file->Write(data, length);
  } catch (...) {
    handles->errors.fileFailure = std::current_exception();
    failed = true;
  }
  // Only outside the handler: the jump must not leave an exception half handled.
  if (failed) png_error(png, "Write Error");
}

// Every byte goes to the file as libpng hands it over; there is nothing to flush.
void FlushData(png_structp) {}

// Rethrows our own failure; throws EOutOfMemory "Out of memory" after a failed allocation, otherwise
// EPngError with libpng's message.
[[noreturn]] void ThrowPngFailure(const PngErrorState& errors) {
  if (errors.fileFailure) std::rethrow_exception(errors.fileFailure);
  // libpng's own words for a failed allocation of its default heap, for the structs made without ours.
  if (errors.outOfMemory || strcasecmp(errors.message, "Out of memory") == 0)
    throw Failure(FailureKind::OutOfMemory, "Out of memory");
  throw Failure(FailureKind::PngError, errors.message);
}

// --- The C-like side: each returns false when libpng gave up. ---

// The limits, and chunks that change nothing here skipped unread, in small blocks: libpng would
// otherwise allocate a buffer of whatever length a text or profile chunk claims. Naming them allocates.
bool PngSetUp(png_structp png, PngChunks chunks) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  png_set_chunk_malloc_max(png, kPngMaxChunkBytes);
  png_set_compression_buffer_size(png, kPngImageDataPieceBytes);
  static const png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                           "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  static const png_byte kIgnoredBesideColour[] = "bKGD\0hIST\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                                 "sBIT\0sCAL\0sPLT\0tEXt\0tIME\0zTXt";
  if (chunks == PngChunks::WithColour)
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredBesideColour, sizeof kIgnoredBesideColour / 5);
  else
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, sizeof kIgnoredChunks / 5);
  return true;
}

bool PngReadHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

bool PngSetTransforms(png_structp png, png_infop info, PngDecodedPixels pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const bool keep16 = pixels == PngDecodedPixels::AnyToRgba && bitDepth == 16;
  if (bitDepth == 16 && !keep16) png_set_strip_16(png);
  if (pixels == PngDecodedPixels::AnyToRgba) {
    // Palette entries to their colours, grey of fewer than 8 bits scaled to 8, tRNS to alpha.
    png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, keep16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  } else if (bitDepth < 8) {
    png_set_packing(png);
  }
  if (pixels == PngDecodedPixels::Rgba) {
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool PngReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

bool PngReadEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, nullptr);
  return true;
}

bool PngWriteHeader(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
                    const png_color* colors) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colors, PNG_MAX_PALETTE_LENGTH);
  png_write_info(png, info);
  return true;
}

bool PngWriteRow(png_structp png, png_const_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool PngWriteEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

// --- The C++ side. ---

void* PngMemory::Allocate(size_t size) noexcept { return std::malloc(size); }

void PngMemory::Release(void* block) noexcept { std::free(block); }

PngDecoder::PngDecoder(PngInput& input, PngMemory& memory, PngChunks chunks) : handles_(std::make_unique<PngReadHandles>()) {
  PngReadHandles& handles = *handles_;
  handles.errors.memory = &memory;
  handles.input = &input;
  handles.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &handles.errors, OnPngError, OnPngWarning,
                                         &handles.errors, AllocateForPng, ReleaseForPng);
  if (handles.png != nullptr) handles.info = png_create_info_struct(handles.png);
  if (handles.png == nullptr || handles.info == nullptr) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  png_set_read_fn(handles.png, &handles, ReadData);
  if (!PngSetUp(handles.png, chunks)) ThrowPngFailure(handles.errors);
}

PngDecoder::~PngDecoder() = default;

PngHeader PngDecoder::ReadHeader() {
  png_structp png = handles_->png;
  png_infop info = handles_->info;
  if (!PngReadHeader(png, info)) ThrowPngFailure(handles_->errors);
  PngHeader header;
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  header.colorType = static_cast<PngColorType>(png_get_color_type(png, info));
  header.bitDepth = png_get_bit_depth(png, info);
  header.interlacing =
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ? PngInterlacing::Adam7 : PngInterlacing::None;
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &entries, &count) != 0) {
    for (int i = 0; i < count; ++i)
      header.palette.push_back(PaletteEntry{entries[i].red, entries[i].green, entries[i].blue, 0});
  }
  return header;
}

bool PngDecoder::HasTransparency() const { return png_get_valid(handles_->png, handles_->info, PNG_INFO_tRNS) != 0; }

PngColourFacts PngDecoder::ColourFacts() const {
  png_structp png = handles_->png;
  png_infop info = handles_->info;
  PngColourFacts facts;
  facts.profileProblem = handles_->errors.profileProblem;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile != nullptr)
    facts.profile.assign(profile, profile + length);
  int intent = 0;
  facts.srgb = png_get_sRGB(png, info, &intent) != 0;
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma) != 0 && gamma > 0) facts.gamma = static_cast<uint32_t>(gamma);
  png_fixed_point xy[8] = {};
  if (png_get_cHRM_fixed(png, info, &xy[0], &xy[1], &xy[2], &xy[3], &xy[4], &xy[5], &xy[6], &xy[7]) != 0) {
    facts.chromaticitiesGiven = true;
    for (int i = 0; i < 8; ++i) facts.chromaticities[i] = static_cast<uint32_t>(std::max<png_fixed_point>(xy[i], 0));
  }
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0 && exif != nullptr) facts.exif.assign(exif, exif + exifLength);
  return facts;
}

PngRowFormat PngDecoder::SetTransforms(PngDecodedPixels pixels) {
  png_structp png = handles_->png;
  png_infop info = handles_->info;
  if (!PngSetTransforms(png, info, pixels)) ThrowPngFailure(handles_->errors);
  return PngRowFormat{.bitDepth = png_get_bit_depth(png, info),
                      .channels = png_get_channels(png, info),
                      .rowBytes = png_get_rowbytes(png, info)};
}

void PngDecoder::ReadRow(uint8_t* row) {
  if (!PngReadRow(handles_->png, row)) ThrowPngFailure(handles_->errors);
}

void PngDecoder::ReadEnd() {
  if (!PngReadEnd(handles_->png)) ThrowPngFailure(handles_->errors);
}

PngEncoder::PngEncoder(WritableFile& file) : handles_(std::make_unique<PngWriteHandles>()) {
  PngWriteHandles& handles = *handles_;
  handles.file = &file;
  handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &handles.errors, OnPngError, OnPngWarning);
  if (handles.png != nullptr) handles.info = png_create_info_struct(handles.png);
  if (handles.png == nullptr || handles.info == nullptr) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  png_set_write_fn(handles.png, &handles, WriteData, FlushData);
}

PngEncoder::~PngEncoder() = default;

void PngEncoder::WriteHeader(uint32_t width, uint32_t height, const Palette& palette) {
  png_color colors[PNG_MAX_PALETTE_LENGTH];
  for (size_t i = 0; i < palette.size(); ++i)
    colors[i] = png_color{static_cast<png_byte>(palette[i]), static_cast<png_byte>(palette[i] >> 8),
                          static_cast<png_byte>(palette[i] >> 16)};
  if (!PngWriteHeader(handles_->png, handles_->info, width, height, colors)) ThrowPngFailure(handles_->errors);
}

void PngEncoder::WriteRow(const uint8_t* row) {
  if (!PngWriteRow(handles_->png, row)) ThrowPngFailure(handles_->errors);
}

void PngEncoder::WriteEnd() {
  if (!PngWriteEnd(handles_->png, handles_->info)) ThrowPngFailure(handles_->errors);
}

}  // namespace vexlume
