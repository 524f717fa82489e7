// The PNG decoder, on libpng.
//
// Every PNG gives 8 bits per pixel. Indexed pictures keep their pixel values and palette; greyscale
// pictures without alpha keep their sample values (16-bit ones the high byte) with a palette of their
// grey levels; truecolour pictures (RGB, grey with alpha, RGBA) are drawn over white, 16-bit samples by
// their high byte, and then indexed or kept as colours (TrueColorPixels).
//
// Decoding stops where the kept rows are complete. What libpng inflates for them is known from the
// header, and a picture that would need too much is refused before any row is decoded. A picture read
// to its end, so that libpng checks the chunks after its rows, may hold little image data beyond them:
// an InflateMeter counts the image data before libpng gets it.
//
// libpng reports errors by longjmp. Each libpng call that can fail runs inside a small C-like function
// with its own setjmp and no object with a destructor; the C++ work, and the throwing, happen outside.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "color/palette.h"
#include "image/decode_bounds.h"
#include "image/indexed_image.h"
#include "image/png_errors.h"
#include "image/png_read_plan.h"
#include "image/png_stream.h"
#include "image/true_color.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

// libpng's own default; a header beyond it is refused as damaged.
constexpr png_uint_32 kMaxDimension = 1000000;
constexpr png_uint_32 kMaxCachedChunks = 128;
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;
constexpr size_t kMaxRowBytes = size_t{8} << 20;
// What the kept rows may take decoded, as image data or as unpacked pixels, whichever is more: 24 times
// what the largest picture a run converts takes (519 x 256 pixels of 16-bit RGBA, 1 MiB), room for
// colour maps far wider or taller than the 5 x 256 pixels used, and no file makes the decoder work long.
// The kept pixels, and an interlaced picture's kept rows held whole, are never more than that (or one
// row of kMaxRowBytes).
constexpr uint64_t kMaxDecodedBytes = uint64_t{24} << 20;
// The decoded bytes cover the kept pixels (colours of four bytes, values of one), so this bound is the
// one a PNG meets first.
static_assert(kMaxDecodedBytes <= kMaxKeptPixelBytes);
// Image data past the rows of a picture read to its end, which libpng inflates and passes over: an
// encoder leaves a few bytes there at most; this is as much again as the largest picture converted.
constexpr uint64_t kMaxSurplusImageDataBytes = uint64_t{1} << 20;
// The type of an IDAT chunk as png_get_io_chunk_type gives it.
constexpr png_uint_32 kImageDataChunk = 0x49444154;

struct PngContext : PngErrorState {
  PngContext(ReadableFile& file, PngMemory& heap) : source(file) { memory = &heap; }
  PngByteSource source;
  // For a picture read to its end: its image data counted before libpng sees it, and the most that
  // the data may inflate to, with what its rows need of it.
  std::unique_ptr<InflateMeter> meter;
  uint64_t imageDataLimit = 0;
  uint64_t rowDataBytes = 0;
};

bool ReadsImageData(png_structp png) {
  return (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_DATA &&
         png_get_io_chunk_type(png) == kImageDataChunk;
}

void ReadData(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  bool complete = false;
  bool failed = false;
  try {
    complete = context->source.Read(data, length);
    if (complete && context->meter && ReadsImageData(png)) {
      context->meter->Take(data, length, context->imageDataLimit);
      CheckImageDataBytes(context->meter->Inflated(), context->imageDataLimit, context->rowDataBytes);
    }
  } catch (...) {
    context->fileFailure = std::current_exception();
    failed = true;
  }
  // Only outside the handler: the jump must not leave an exception half handled.
  if (failed || !complete) png_error(png, "Read Error");
}

// --- The C-like side: each returns false when libpng gave up. ---

// The limits, and chunks that change nothing here skipped unread, in small blocks: libpng would
// otherwise allocate a buffer of whatever length a text or profile chunk claims. Naming them allocates.
bool PngSetUp(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  static const png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                           "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, sizeof kIgnoredChunks / 5);
  return true;
}

bool PngReadHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// Sets the transformations to one byte per pixel (indexed, grey) or RGBA with 8 bits per channel.
bool PngSetTransforms(png_structp png, png_infop info, bool toRgba) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  if (bitDepth == 16) png_set_strip_16(png);
  if (bitDepth < 8) png_set_packing(png);
  if (toRgba) {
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

// --- The C++ side. ---

class PngReadHandles {
 public:
  explicit PngReadHandles(PngContext& context) {
    png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning, &context,
                                    AllocateForPng, ReleaseForPng);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) {
      png_destroy_read_struct(&png_, &info_, nullptr);
      throw Failure(FailureKind::OutOfMemory, "Out of memory");
    }
  }
  ~PngReadHandles() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReadHandles(const PngReadHandles&) = delete;
  PngReadHandles& operator=(const PngReadHandles&) = delete;
  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

enum class PictureKind { Indexed, Grey, TrueColor };

PictureKind KindOf(int colorType) {
  if (colorType == PNG_COLOR_TYPE_PALETTE) return PictureKind::Indexed;
  if (colorType == PNG_COLOR_TYPE_GRAY) return PictureKind::Grey;
  return PictureKind::TrueColor;
}

std::vector<PaletteEntry> GreyLevels(int bitDepth) {
  const unsigned levels = 1u << std::min(bitDepth, 8);
  std::vector<PaletteEntry> palette(levels);
  for (unsigned k = 0; k < levels; ++k) {
    const auto grey = static_cast<uint8_t>(k * 255 / (levels - 1));
    palette[k] = PaletteEntry{grey, grey, grey, 0};
  }
  return palette;
}

// The palette as the header gives it. A truecolour picture's palette comes from its pixels, so here it
// is what a picture that keeps no pixels shows: the default palette, or none for own colours.
std::vector<PaletteEntry> HeaderPalette(png_structp png, png_infop info, PictureKind kind,
                                        TrueColorPixels trueColor) {
  std::vector<PaletteEntry> palette;
  if (kind == PictureKind::Indexed) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) != 0) {
      for (int i = 0; i < count; ++i) palette.push_back(PaletteEntry{entries[i].red, entries[i].green, entries[i].blue, 0});
    }
  } else if (kind == PictureKind::Grey) {
    palette = GreyLevels(png_get_bit_depth(png, info));
  } else if (trueColor == TrueColorPixels::Indexed) {
    for (const ColorValue color : DefaultPalette)
      palette.push_back(PaletteEntry{static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                                     static_cast<uint8_t>(color >> 16), 0});
  }
  return palette;
}

// The decoded rows, after the transformations.
struct RowLayout {
  uint32_t height = 0;
  size_t rowBytes = 0;
  bool interlaced = false;
};

RowLayout CheckedLayout(png_structp png, png_infop info, PictureKind kind) {
  const uint32_t width = png_get_image_width(png, info);
  RowLayout layout;
  layout.height = png_get_image_height(png, info);
  layout.rowBytes = png_get_rowbytes(png, info);
  layout.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;

  const size_t channels = kind == PictureKind::TrueColor ? 4 : 1;
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != channels ||
      layout.rowBytes < width * channels)
    throw Failure(FailureKind::PngError, "Unexpected pixel layout after transformation");
  CheckRowBytes(width, layout.rowBytes, kMaxRowBytes);
  return layout;
}

// --- Decoding. ---

// The kept pixels, rows from the top: values of an indexed or grey picture, colours of a truecolour one.
struct KeptPixels {
  std::vector<uint8_t> values;
  std::vector<ColorValue> colors;
};

ColorValue OverWhite(unsigned channel, unsigned alpha) { return (channel * alpha + 255 * (255 - alpha) + 127) / 255; }

// Keeps the first `count` pixels of a decoded row at pixel number `at`.
void KeepRow(PictureKind kind, const uint8_t* row, uint32_t count, KeptPixels& kept, size_t at) {
  if (kind != PictureKind::TrueColor) {
    std::copy_n(row, count, kept.values.begin() + static_cast<std::ptrdiff_t>(at));
    return;
  }
  for (uint32_t x = 0; x < count; ++x, row += 4) {
    const unsigned alpha = row[3];
    kept.colors[at + x] = OverWhite(row[0], alpha) | OverWhite(row[1], alpha) << 8 | OverWhite(row[2], alpha) << 16;
  }
}

KeptPixels DecodeRows(png_structp png, const PngContext& context, PictureKind kind, const ReadPlan& plan,
                      const RowLayout& layout) {
  const uint32_t keptWidth = plan.keptWidth;
  const uint32_t keptHeight = plan.keptHeight;
  KeptPixels kept;
  if (kind == PictureKind::TrueColor)
    kept.colors.resize(size_t{keptWidth} * keptHeight);
  else
    kept.values.resize(size_t{keptWidth} * keptHeight);
  std::vector<uint8_t> scratch(layout.rowBytes);
  std::vector<uint8_t> wholeRows(layout.interlaced ? layout.rowBytes * keptHeight : 0);
  for (int pass = 0; pass <= plan.lastPass; ++pass) {
    const uint32_t rows = pass == plan.lastPass ? plan.lastPassRows : layout.height;
    for (uint32_t y = 0; y < rows; ++y) {
      const bool keptRow = y < keptHeight;
      uint8_t* row = layout.interlaced && keptRow ? wholeRows.data() + y * layout.rowBytes : scratch.data();
      if (!PngReadRow(png, row)) ThrowPngFailure(context);
      if (!layout.interlaced && keptRow) KeepRow(kind, row, keptWidth, kept, size_t{y} * keptWidth);
    }
  }
  if (layout.interlaced) {
    for (uint32_t y = 0; y < keptHeight; ++y)
      KeepRow(kind, wholeRows.data() + y * layout.rowBytes, keptWidth, kept, size_t{y} * keptWidth);
  }
  return kept;
}

IndexedImage DecodePng(ReadableFile& file, const DecodeLimits& limits, PngMemory& memory) {
  PngContext context(file, memory);
  PngReadHandles handles(context);
  png_structp png = handles.Png();
  png_infop info = handles.Info();
  png_set_read_fn(png, &context, ReadData);
  if (!PngSetUp(png) || !PngReadHeader(png, info)) ThrowPngFailure(context);

  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const PictureKind kind = KindOf(png_get_color_type(png, info));
  std::vector<PaletteEntry> palette = HeaderPalette(png, info, kind, limits.trueColor);
  if (width > limits.maxWidth || height > limits.maxHeight) return IndexedImage::HeaderOnly(width, height, 8, palette);

  const PngGeometry geometry = {width, height,
                                PngBitsPerPixel(png_get_color_type(png, info), png_get_bit_depth(png, info)),
                                png_get_interlace_type(png, info) != PNG_INTERLACE_NONE,
                                kind == PictureKind::TrueColor ? 4u : 1u};
  const ReadPlan plan = PlanRead(geometry, limits.keepColumns, limits.keepRows);
  CheckDecodedBytes(plan.decodedBytes, kMaxDecodedBytes);
  CheckKeptPixels(plan.keptWidth, plan.keptHeight,
                  uint64_t{plan.keptWidth} * (kind == PictureKind::TrueColor ? sizeof(ColorValue) : 1));
  if (!PngSetTransforms(png, info, kind == PictureKind::TrueColor)) ThrowPngFailure(context);
  const RowLayout layout = CheckedLayout(png, info, kind);
  if (plan.wholePicture) {
    context.meter = std::make_unique<InflateMeter>(memory);
    context.rowDataBytes = plan.imageDataBytes;
    context.imageDataLimit = plan.imageDataBytes + kMaxSurplusImageDataBytes;
  }
  KeptPixels kept = DecodeRows(png, context, kind, plan, layout);
  // Only a picture read to its end can show a damaged chunk after the image data.
  if (plan.wholePicture && !PngReadEnd(png)) ThrowPngFailure(context);

  if (kind != PictureKind::TrueColor)
    return IndexedImage::Cropped(width, height, 8, palette, plan.keptWidth, plan.keptHeight, std::move(kept.values));
  if (limits.trueColor == TrueColorPixels::OwnColors)
    return IndexedImage::WithOwnColors(width, height, plan.keptWidth, plan.keptHeight, std::move(kept.colors));
  IndexedColors indexed = IndexColors(kept.colors);
  return IndexedImage::Cropped(width, height, 8, indexed.palette, plan.keptWidth, plan.keptHeight,
                               std::move(indexed.values));
}

}  // namespace

int PngBitsPerPixel(int colorType, int bitDepth) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return bitDepth;
    case PNG_COLOR_TYPE_RGB: return 3 * bitDepth;
    case PNG_COLOR_TYPE_PALETTE: return bitDepth;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2 * bitDepth;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4 * bitDepth;
    default: return 0;
  }
}

IndexedImage ReadPng(ReadableFile& file, const DecodeLimits& limits, PngMemory& memory) {
  try {
    return DecodePng(file, limits, memory);
  } catch (const std::bad_alloc&) {
    // Our own allocations, and the file layer's, like libpng's.
    throw Failure(FailureKind::OutOfMemory, "Out of memory");
  }
}

IndexedImage ReadPng(ReadableFile& file, const DecodeLimits& limits) {
  PngMemory heap;
  return ReadPng(file, limits, heap);
}

}  // namespace vexlume
