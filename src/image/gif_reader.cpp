#include "image/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "image/decode_bounds.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

constexpr GifColorType kBlack = {0, 0, 0};

// Where giflib's reads come from: the file, a piece at a time from its start. A failing read must not
// throw through giflib: it is kept here, and rethrown when giflib gives up.
struct GifSource {
  ReadableFile* File;
  uint64_t Offset = 0;
  std::exception_ptr Failure;
};

int ReadFromFile(GifFileType* gif, GifByteType* buffer, int count) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  if (count <= 0 || source->Failure) return 0;
  try {
    const size_t read = source->File->ReadAt(source->Offset, buffer, static_cast<size_t>(count));
    source->Offset += read;
    return static_cast<int>(read);
  } catch (...) {
    source->Failure = std::current_exception();
    return 0;
  }
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

[[noreturn]] void ThrowGifError(int code) {
  if (code == D_GIF_ERR_NOT_ENOUGH_MEM) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  const char* words = GifErrorString(code);
  throw Failure(FailureKind::GifError, words ? words : "GIF error " + std::to_string(code));
}

void Check(GifFileType* gif, int result) {
  if (result != GIF_ERROR) return;
  if (auto failure = static_cast<GifSource*>(gif->UserData)->Failure) std::rethrow_exception(failure);
  ThrowGifError(gif->Error);
}

// The extensions before the first picture: only a graphic control block matters, for its
// transparent colour (NO_TRANSPARENT_COLOR when there is none).
int SkipExtension(GifFileType* gif, int transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  Check(gif, DGifGetExtension(gif, &code, &block));
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    GraphicsControlBlock control;
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
  }
  while (block != nullptr) Check(gif, DGifGetExtensionNext(gif, &block));
  return transparent;
}

// The rows of the picture in the order they are stored: from the top, or in the four passes of an
// interlaced picture.
std::vector<uint32_t> StoredRowOrder(uint32_t height, bool interlaced) {
  std::vector<uint32_t> order;
  order.reserve(height);
  if (!interlaced) {
    for (uint32_t y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  const uint32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (uint32_t y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
  return order;
}

}  // namespace

void ReadGif(ReadableFile& file, PictureRows& sink) {
  GifSource source{&file, 0, {}};
  int error = 0;
  GifHandle gif(DGifOpen(&source, ReadFromFile, &error));
  if (!gif) {
    if (source.Failure) std::rethrow_exception(source.Failure);
    ThrowGifError(error);
  }
  CheckDecodedPixels(static_cast<uint32_t>(gif->SWidth), static_cast<uint32_t>(gif->SHeight));

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    Check(gif.get(), DGifGetRecordType(gif.get(), &record));
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      transparent = SkipExtension(gif.get(), transparent);
    } else {
      throw Failure(FailureKind::GifError, "The GIF file holds no picture");
    }
  }
  Check(gif.get(), DGifGetImageDesc(gif.get()));
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (colors == nullptr || colors->Colors == nullptr)
    throw Failure(FailureKind::GifError, "The GIF picture has no colour table");
  // A picture that reaches past the screen widens it, as viewers show it.
  const uint32_t left = static_cast<uint32_t>(frame.Left), top = static_cast<uint32_t>(frame.Top);
  const uint32_t frameWidth = static_cast<uint32_t>(frame.Width), frameHeight = static_cast<uint32_t>(frame.Height);
  const uint32_t width = std::max<uint32_t>(static_cast<uint32_t>(gif->SWidth), left + frameWidth);
  const uint32_t height = std::max<uint32_t>(static_cast<uint32_t>(gif->SHeight), top + frameHeight);
  CheckDecodedPixels(width, height);
  // An interlaced picture is kept whole until its last pass; another only a row at a time.
  const uint64_t keptRows = frame.Interlace ? frameHeight : 1;
  CheckWholePictureBytes(width, height, uint64_t{frameWidth} * keptRows + uint64_t{width} * 3, kMaxDecodeBytes);

  std::vector<GifPixelType> indices(static_cast<size_t>(uint64_t{frameWidth} * keptRows));
  // A picture with a transparent colour, or one that leaves part of the screen bare, has alpha.
  const bool alpha = transparent != NO_TRANSPARENT_COLOR || width != frameWidth || height != frameHeight;
  const unsigned samples = alpha ? 4 : 3;
  std::vector<uint8_t> rgb(size_t{width} * samples);
  auto paint = [&](const GifPixelType* row) {
    for (uint32_t x = 0; x < frameWidth; ++x) {
      const int index = row[x];
      const bool clear = index == transparent || index >= colors->ColorCount;
      const GifColorType color = clear ? kBlack : colors->Colors[index];
      uint8_t* out = &rgb[(size_t{left} + x) * samples];
      out[0] = color.Red, out[1] = color.Green, out[2] = color.Blue;
      if (alpha) out[3] = clear ? 0 : 255;
    }
  };
  auto blank = [&] { std::fill(rgb.begin(), rgb.end(), static_cast<uint8_t>(alpha ? 0 : 255)); };

  sink.EighthsWanted(width, height);
  sink.Begin(width, height, alpha ? StoredPixels::Rgba : StoredPixels::Rgb);
  uint32_t y = 0;
  for (; y < top; ++y) blank(), sink.Row(y, rgb.data());
  if (frame.Interlace && frameWidth > 0) {
    for (const uint32_t row : StoredRowOrder(frameHeight, true))
      Check(gif.get(), DGifGetLine(gif.get(), &indices[size_t{row} * frameWidth], static_cast<int>(frameWidth)));
  }
  for (uint32_t row = 0; row < frameHeight; ++row, ++y) {
    GifPixelType* stored = indices.data();
    if (frame.Interlace) {
      stored += size_t{row} * frameWidth;
    } else if (frameWidth > 0) {
      Check(gif.get(), DGifGetLine(gif.get(), stored, static_cast<int>(frameWidth)));
    }
    blank();
    paint(stored);
    sink.Row(y, rgb.data());
  }
  for (; y < height; ++y) blank(), sink.Row(y, rgb.data());
  sink.End();
}

}  // namespace vexlume
