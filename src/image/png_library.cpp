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
  std::exception_ptr FileFailure;
  PngMemory* Memory = nullptr;
  bool OutOfMemory = false;
  char Message[256] = {};
  // The first warning libpng gave of an iCCP chunk, which it then dropped.
  std::string ProfileProblem;
};

struct PngReadHandles {
  PngErrorState Errors;
  PngInput* Input = nullptr;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~PngReadHandles() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

struct PngWriteHandles {
  PngErrorState Errors;
  WritableFile* File = nullptr;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~PngWriteHandles() { png_destroy_write_struct(&Png, &Info); }
};

namespace {

// --- libpng's callbacks. ---

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(errors->Message, sizeof errors->Message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

// Warnings change nothing for us, but for one of a colour profile that libpng drops: the user is told.
void OnPngWarning(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrorState*>(png_get_error_ptr(png));
  if (message != nullptr && errors != nullptr && std::strncmp(message, "iCCP", 4) == 0 && errors->ProfileProblem.empty())
    errors->ProfileProblem = message;
}

// No part of a PNG that libpng holds needs more than this at once (its chunks are bounded by
// kPngMaxChunkBytes, its rows by the pictures' bounds): a larger request comes from a damaged file,
// and is refused as libpng refuses what it cannot have, in its own words.
constexpr png_alloc_size_t kPngLargestBlock = png_alloc_size_t{64} << 20;

// A failed allocation is remembered: libpng's words for it vary with where it happened.
png_voidp AllocateForPng(png_structp png, png_alloc_size_t size) {
  if (size > kPngLargestBlock) return nullptr;
  auto* errors = static_cast<PngErrorState*>(png_get_mem_ptr(png));
  void* block = errors->Memory->Allocate(size);
  if (block == nullptr) errors->OutOfMemory = true;
  return block;
}

void ReleaseForPng(png_structp png, png_voidp block) {
  static_cast<PngErrorState*>(png_get_mem_ptr(png))->Memory->Release(block);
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
    complete = handles->Input->Read(data, length, PartBeingRead(png));
  } catch (...) {
    handles->Errors.FileFailure = std::current_exception();
    failed = true;
  }
  // Only outside the handler: the jump must not leave an exception half handled.
  if (failed || !complete) png_error(png, "Read Error");
}

void WriteData(png_structp png, png_bytep data, size_t length) {
  auto* handles = static_cast<PngWriteHandles*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    handles->File->Write(data, length);
  } catch (...) {
    handles->Errors.FileFailure = std::current_exception();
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
  if (errors.FileFailure) std::rethrow_exception(errors.FileFailure);
  // libpng's own words for a failed allocation of its default heap, for the structs made without ours.
  if (errors.OutOfMemory || strcasecmp(errors.Message, "Out of memory") == 0)
    throw Failure(FailureKind::OutOfMemory, "Out of memory");
  throw Failure(FailureKind::PngError, errors.Message);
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

PngDecoder::PngDecoder(PngInput& input, PngMemory& memory, PngChunks chunks) : Handles_(std::make_unique<PngReadHandles>()) {
  PngReadHandles& handles = *Handles_;
  handles.Errors.Memory = &memory;
  handles.Input = &input;
  handles.Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &handles.Errors, OnPngError, OnPngWarning,
                                         &handles.Errors, AllocateForPng, ReleaseForPng);
  if (handles.Png != nullptr) handles.Info = png_create_info_struct(handles.Png);
  if (handles.Png == nullptr || handles.Info == nullptr) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  png_set_read_fn(handles.Png, &handles, ReadData);
  if (!PngSetUp(handles.Png, chunks)) ThrowPngFailure(handles.Errors);
}

PngDecoder::~PngDecoder() = default;

PngHeader PngDecoder::ReadHeader() {
  png_structp png = Handles_->Png;
  png_infop info = Handles_->Info;
  if (!PngReadHeader(png, info)) ThrowPngFailure(Handles_->Errors);
  PngHeader header;
  header.Width = png_get_image_width(png, info);
  header.Height = png_get_image_height(png, info);
  header.ColorType = static_cast<PngColorType>(png_get_color_type(png, info));
  header.BitDepth = png_get_bit_depth(png, info);
  header.Interlacing =
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ? PngInterlacing::Adam7 : PngInterlacing::None;
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &entries, &count) != 0) {
    for (int i = 0; i < count; ++i)
      header.Palette.push_back(PaletteEntry{entries[i].red, entries[i].green, entries[i].blue, 0});
  }
  return header;
}

bool PngDecoder::HasTransparency() const { return png_get_valid(Handles_->Png, Handles_->Info, PNG_INFO_tRNS) != 0; }

PngColourFacts PngDecoder::ColourFacts() const {
  png_structp png = Handles_->Png;
  png_infop info = Handles_->Info;
  PngColourFacts facts;
  facts.ProfileProblem = Handles_->Errors.ProfileProblem;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile != nullptr)
    facts.Profile.assign(profile, profile + length);
  int intent = 0;
  facts.Srgb = png_get_sRGB(png, info, &intent) != 0;
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma) != 0 && gamma > 0) facts.Gamma = static_cast<uint32_t>(gamma);
  png_fixed_point xy[8] = {};
  if (png_get_cHRM_fixed(png, info, &xy[0], &xy[1], &xy[2], &xy[3], &xy[4], &xy[5], &xy[6], &xy[7]) != 0) {
    facts.ChromaticitiesGiven = true;
    for (int i = 0; i < 8; ++i) facts.Chromaticities[i] = static_cast<uint32_t>(std::max<png_fixed_point>(xy[i], 0));
  }
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0 && exif != nullptr) facts.Exif.assign(exif, exif + exifLength);
  return facts;
}

PngRowFormat PngDecoder::SetTransforms(PngDecodedPixels pixels) {
  png_structp png = Handles_->Png;
  png_infop info = Handles_->Info;
  if (!PngSetTransforms(png, info, pixels)) ThrowPngFailure(Handles_->Errors);
  return PngRowFormat{.BitDepth = png_get_bit_depth(png, info),
                      .Channels = png_get_channels(png, info),
                      .RowBytes = png_get_rowbytes(png, info)};
}

void PngDecoder::ReadRow(uint8_t* row) {
  if (!PngReadRow(Handles_->Png, row)) ThrowPngFailure(Handles_->Errors);
}

void PngDecoder::ReadEnd() {
  if (!PngReadEnd(Handles_->Png)) ThrowPngFailure(Handles_->Errors);
}

PngEncoder::PngEncoder(WritableFile& file) : Handles_(std::make_unique<PngWriteHandles>()) {
  PngWriteHandles& handles = *Handles_;
  handles.File = &file;
  handles.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &handles.Errors, OnPngError, OnPngWarning);
  if (handles.Png != nullptr) handles.Info = png_create_info_struct(handles.Png);
  if (handles.Png == nullptr || handles.Info == nullptr) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  png_set_write_fn(handles.Png, &handles, WriteData, FlushData);
}

PngEncoder::~PngEncoder() = default;

void PngEncoder::WriteHeader(uint32_t width, uint32_t height, const Palette& palette) {
  png_color colors[PNG_MAX_PALETTE_LENGTH];
  for (size_t i = 0; i < palette.size(); ++i)
    colors[i] = png_color{static_cast<png_byte>(palette[i]), static_cast<png_byte>(palette[i] >> 8),
                          static_cast<png_byte>(palette[i] >> 16)};
  if (!PngWriteHeader(Handles_->Png, Handles_->Info, width, height, colors)) ThrowPngFailure(Handles_->Errors);
}

void PngEncoder::WriteRow(const uint8_t* row) {
  if (!PngWriteRow(Handles_->Png, row)) ThrowPngFailure(Handles_->Errors);
}

void PngEncoder::WriteEnd() {
  if (!PngWriteEnd(Handles_->Png, Handles_->Info)) ThrowPngFailure(Handles_->Errors);
}

}  // namespace vexlume
