#include "image/png_image_data.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/png_library.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

// The CRC of an IEND chunk, which has no data.
constexpr uint32_t kEndChunkCrc = 0xAE426082;
// A stream that takes more than twice its rows (and a little) is no encoder's; libpng's bounds hold it.
constexpr uint64_t kStreamSlackBytes = 4096;

uint32_t BigEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Deflate with a 32 KiB window, no preset dictionary, a valid check. With a smaller window what zlib
// takes depends on how much it is asked for at a time: it refuses a distance reaching beyond the
// window and the output of the call, and libpng asks for a row a call. Such a stream is libpng's.
bool FullWindowHeader(const std::vector<uint8_t>& stream) {
  if (stream.size() < 2) return false;
  const unsigned method = stream[0], flags = stream[1];
  return method == 0x78 && (flags & 0x20) == 0 && (method << 8 | flags) % 31 == 0;
}

struct DecompressorRelease {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Exactly `out` from the whole of `stream`: anything else (a stream that ends early or late, bytes
// after it) is something libpng says a word about, so that it reads those files itself.
bool InflateWithLibdeflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out) {
  const std::unique_ptr<libdeflate_decompressor, DecompressorRelease> decompressor(libdeflate_alloc_decompressor());
  if (decompressor == nullptr) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  size_t taken = 0;
  size_t given = 0;
  return libdeflate_zlib_decompress_ex(decompressor.get(), stream.data(), stream.size(), out.data(), out.size(),
                                       &taken, &given) == LIBDEFLATE_SUCCESS &&
         taken == stream.size() && given == out.size();
}

// The contents of the IDAT chunks from `firstChunk` on, when each has its CRC and an empty IEND with
// its CRC follows the last; nothing otherwise, or when they hold more than `maxBytes`.
std::optional<std::vector<uint8_t>> GatherImageData(ReadableFile& file, uint64_t firstChunk, uint64_t maxBytes) {
  std::vector<uint8_t> stream;
  uint64_t at = firstChunk;
  uint8_t header[8];
  uint8_t crc[4];
  for (;;) {
    if (file.ReadAt(at, header, sizeof header) != sizeof header) return std::nullopt;
    if (std::memcmp(header + 4, "IDAT", 4) != 0) break;
    const uint32_t length = BigEndian(header);
    if (length > kPngMaxChunkBytes || stream.size() + length > maxBytes) return std::nullopt;
    const size_t start = stream.size();
    stream.resize(start + length);
    if (file.ReadAt(at + 8, stream.data() + start, length) != length) return std::nullopt;
    if (file.ReadAt(at + 8 + length, crc, sizeof crc) != sizeof crc) return std::nullopt;
    if (libdeflate_crc32(libdeflate_crc32(0, header + 4, 4), stream.data() + start, length) != BigEndian(crc))
      return std::nullopt;
    at += 12 + uint64_t{length};
  }
  if (BigEndian(header) != 0 || std::memcmp(header + 4, "IEND", 4) != 0) return std::nullopt;
  if (file.ReadAt(at + 8, crc, sizeof crc) != sizeof crc || BigEndian(crc) != kEndChunkCrc) return std::nullopt;
  return stream;
}

unsigned Paeth(unsigned left, unsigned above, unsigned aboveLeft) {
  const int estimate = static_cast<int>(left + above) - static_cast<int>(aboveLeft);
  const int toLeft = std::abs(estimate - static_cast<int>(left));
  const int toAbove = std::abs(estimate - static_cast<int>(above));
  const int toAboveLeft = std::abs(estimate - static_cast<int>(aboveLeft));
  if (toLeft <= toAbove && toLeft <= toAboveLeft) return left;
  return toAbove <= toAboveLeft ? above : aboveLeft;
}

}  // namespace

bool UnfilterRows(uint8_t* data, const PngRowLayout& rows) {
  const size_t count = rows.RowBytes;
  const size_t back = rows.PixelBytes;
  // Each row moves down by its filter byte and the ones before it. Every byte is read before the row
  // written over it, and the row above, already moved, is not written again.
  const uint8_t* above = nullptr;
  for (uint32_t y = 0; y < rows.Height; ++y) {
    const uint8_t* in = data + size_t{y} * (count + 1);
    uint8_t* out = data + size_t{y} * count;
    const unsigned filter = *in++;
    const auto left = [&](size_t i) -> unsigned { return i >= back ? out[i - back] : 0; };
    const auto up = [&](size_t i) -> unsigned { return above != nullptr ? above[i] : 0; };
    const auto upLeft = [&](size_t i) -> unsigned { return above != nullptr && i >= back ? above[i - back] : 0; };
    switch (filter) {
      case 0: std::memmove(out, in, count); break;
      case 1: for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(in[i] + left(i)); break;
      case 2: for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(in[i] + up(i)); break;
      case 3: for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(in[i] + (left(i) + up(i)) / 2); break;
      case 4:
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(in[i] + Paeth(left(i), up(i), upLeft(i)));
        break;
      default: return false;
    }
    above = out;
  }
  return true;
}

std::optional<std::vector<uint8_t>> ReadStoredRows(ReadableFile& file, uint64_t firstChunk, const PngRowLayout& rows) {
  const uint64_t inflatedBytes = uint64_t{rows.Height} * (rows.RowBytes + 1);
  std::optional<std::vector<uint8_t>> stream = GatherImageData(file, firstChunk, 2 * inflatedBytes + kStreamSlackBytes);
  if (!stream || !FullWindowHeader(*stream)) return std::nullopt;
  std::vector<uint8_t> data(inflatedBytes);
  if (!InflateWithLibdeflate(*stream, data) || !UnfilterRows(data.data(), rows)) return std::nullopt;
  data.resize(size_t{rows.Height} * rows.RowBytes);
  return data;
}

std::optional<std::vector<uint8_t>> ReadValuesInOneGo(ReadableFile& file, uint64_t firstChunk, const PngHeader& header,
                                                      uint32_t keptWidth) {
  const unsigned depth = static_cast<unsigned>(header.BitDepth);
  const PngRowLayout rows = {.Height = header.Height,
                             .RowBytes = (size_t{header.Width} * depth + 7) / 8,
                             .PixelBytes = depth == 16 ? 2u : 1u};
  std::optional<std::vector<uint8_t>> stored = ReadStoredRows(file, firstChunk, rows);
  if (!stored || (depth == 8 && keptWidth == header.Width)) return stored;
  std::vector<uint8_t> values(size_t{keptWidth} * header.Height);
  const unsigned mask = (1u << std::min(depth, 8u)) - 1;
  for (uint32_t y = 0; y < header.Height; ++y) {
    const uint8_t* row = stored->data() + y * rows.RowBytes;
    uint8_t* kept = values.data() + size_t{y} * keptWidth;
    for (uint32_t x = 0; x < keptWidth; ++x) {
      if (depth >= 8) {
        kept[x] = row[x * (depth / 8)];  // a 16-bit sample by its high byte
      } else {
        const size_t bit = size_t{x} * depth;
        kept[x] = static_cast<uint8_t>(row[bit / 8] >> (8 - depth - bit % 8) & mask);
      }
    }
  }
  return values;
}

}  // namespace vexlume
