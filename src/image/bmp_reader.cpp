// The BMP decoder.
//
// A BMP file opens with a 14-byte file header: "BM", the file size, two reserved words and the
// offset of the pixel data. The info header follows; its first four bytes give its size, which
// tells its version:
//   12            OS/2 1.x: 16-bit width and height, planes, bits per pixel. Palette entries are
//                 3 bytes (blue, green, red), as many as the pixel size allows.
//   40, 52, 56,   Windows: signed 32-bit width and height (a negative height stores the rows top
//   108, 124      down), planes, bits, compression, ..., colours used at offset 32. A 40-byte header
//                 with compression 3 (bit fields) is followed by three 32-bit colour masks.
//   16 to 64      OS/2 2.x (the other sizes in the range): the fields of the 40-byte header as far
//                 as the size reaches, missing ones 0. Compression 3 and 4 mean Huffman and RLE24
//                 there; neither is read here.
// Windows and OS/2 2.x palette entries are 4 bytes (blue, green, red, unused); they follow the
// header (and masks), `colours used` of them, 0 meaning all that the pixel size allows.
//
// Rows are stored from the bottom up unless the height is negative, each padded to 4 bytes.
// RLE8 (compression 1) and RLE4 (compression 2) pictures are always bottom up: a stream of byte
// pairs (count, value) where a count n > 0 repeats the value n times (RLE4: its two nibbles in
// turn, high first) and count 0 is an escape: 0 ends the line, 1 ends the picture, 2 moves right
// and up by the next two bytes, and n >= 3 gives n literal pixels, padded to an even byte count.
// Pixels that the stream never sets are index 0.
//
// Only 4- and 8-bit pictures are decoded. The other pixel sizes are checked only far enough to know
// that the header is sound and the pixel data lies inside the file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/decode_bounds.h"
#include "image/indexed_image.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

constexpr uint64_t kFileHeaderSize = 14;
constexpr uint64_t kCoreHeaderSize = 12;
constexpr uint64_t kInfoHeaderSize = 40;
constexpr uint64_t kBitFieldMasksSize = 12;
constexpr size_t kChunkSize = 64 * 1024;

enum Compression : uint32_t { kNone = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t GetSigned32(const uint8_t* p) { return static_cast<int32_t>(Get32(p)); }

// Whether `count` items of `itemSize` bytes fit in `room` bytes. Divides instead of multiplying, so
// that no header value can overflow it.
bool Fits(uint64_t count, uint64_t itemSize, uint64_t room) {
  return itemSize == 0 || count <= room / itemSize;
}

// Reads from the file, every read whole. A bitmap that points past the end of its file does not hold
// together, so a short read is an invalid bitmap rather than an I/O error.
class BoundedReader {
 public:
  explicit BoundedReader(ReadableFile& file) : file_(file), size_(file.Size()) {}
  uint64_t Size() const { return size_; }
  bool Holds(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
  void Read(uint64_t offset, void* buffer, size_t count) {
    if (!Holds(offset, count)) ThrowInvalidBitmap();
    if (count != 0 && file_.ReadAt(offset, buffer, count) != count) ThrowInvalidBitmap();
  }

 private:
  ReadableFile& file_;
  uint64_t size_;
};

// The bytes from an offset to the end of the file, one at a time, read a chunk at a time. Running out
// means the stream ended without its end mark.
class ByteCursor {
 public:
  ByteCursor(BoundedReader& reader, uint64_t offset) : reader_(reader), next_(offset) {}
  uint8_t Next() {
    if (position_ == buffer_.size()) Refill();
    return buffer_[position_++];
  }

 private:
  void Refill() {
    if (next_ >= reader_.Size()) ThrowInvalidBitmap();
    buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kChunkSize, reader_.Size() - next_)));
    reader_.Read(next_, buffer_.data(), buffer_.size());
    next_ += buffer_.size();
    position_ = 0;
  }

  BoundedReader& reader_;
  uint64_t next_;
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;
};

struct InfoHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = kNone;
  uint32_t coloursUsed = 0;  // as stored: 0 means all that the pixel size allows
  uint64_t paletteOffset = 0;
  unsigned paletteEntrySize = 4;
};

// The fields as stored, before they are checked.
struct RawFields {
  int64_t width = 0;
  int64_t height = 0;
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = kNone;
  uint32_t coloursUsed = 0;
};

// Returns the pixel data offset.
uint64_t ReadFileHeader(BoundedReader& reader) {
  uint8_t header[kFileHeaderSize];
  reader.Read(0, header, sizeof header);
  if (header[0] != 'B' || header[1] != 'M') ThrowInvalidBitmap();
  return Get32(header + 10);
}

RawFields ReadCoreFields(BoundedReader& reader) {
  uint8_t header[kCoreHeaderSize];
  reader.Read(kFileHeaderSize, header, sizeof header);
  RawFields fields;
  fields.width = Get16(header + 4);
  fields.height = Get16(header + 6);
  fields.planes = Get16(header + 8);
  fields.bits = Get16(header + 10);
  return fields;
}

// The 40-byte layout, as far as `size` reaches (OS/2 2.x headers may stop early).
RawFields ReadInfoFields(BoundedReader& reader, uint32_t size) {
  if (!reader.Holds(kFileHeaderSize, size)) ThrowInvalidBitmap();
  std::array<uint8_t, kInfoHeaderSize> header{};
  reader.Read(kFileHeaderSize, header.data(), std::min<size_t>(size, header.size()));
  RawFields fields;
  fields.width = GetSigned32(&header[4]);
  fields.height = GetSigned32(&header[8]);
  fields.planes = Get16(&header[12]);
  fields.bits = Get16(&header[14]);
  fields.compression = Get32(&header[16]);
  fields.coloursUsed = Get32(&header[32]);
  return fields;
}

bool IsKnownPixelSize(int bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 ||
         bits == 64;
}

bool IsKnownCompression(uint32_t compression, int bits, bool windowsHeader) {
  switch (compression) {
    case kNone: return true;
    case kRle8: return bits == 8;
    case kRle4: return bits == 4;
    case kBitFields: return windowsHeader && (bits == 16 || bits == 32);
    default: return false;
  }
}

InfoHeader CheckFields(const RawFields& raw) {
  if (raw.width < 0 || raw.height == INT32_MIN || raw.planes != 1) ThrowInvalidBitmap();
  InfoHeader header;
  header.width = static_cast<uint32_t>(raw.width);
  header.topDown = raw.height < 0;
  header.height = static_cast<uint32_t>(raw.height < 0 ? -raw.height : raw.height);
  header.bits = raw.bits;
  header.compression = raw.compression;
  header.coloursUsed = raw.coloursUsed;
  if (!IsKnownPixelSize(header.bits)) ThrowInvalidBitmap();
  if (header.bits < 32 && header.coloursUsed > (uint64_t{1} << header.bits)) ThrowInvalidBitmap();
  // RLE fills the picture from the bottom up; a top-down RLE picture has no meaning.
  if (header.topDown && (header.compression == kRle8 || header.compression == kRle4)) ThrowInvalidBitmap();
  return header;
}

InfoHeader ReadInfoHeader(BoundedReader& reader) {
  uint8_t sizeField[4];
  reader.Read(kFileHeaderSize, sizeField, sizeof sizeField);
  const uint32_t size = Get32(sizeField);
  const bool windows = size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
  const bool os2v2 = !windows && size >= 16 && size <= 64;
  if (size != kCoreHeaderSize && !windows && !os2v2) ThrowInvalidBitmap();

  const RawFields raw = size == kCoreHeaderSize ? ReadCoreFields(reader) : ReadInfoFields(reader, size);
  InfoHeader header = CheckFields(raw);
  if (!IsKnownCompression(header.compression, header.bits, windows)) ThrowInvalidBitmap();
  header.paletteOffset = kFileHeaderSize + size;
  if (size == kInfoHeaderSize && header.compression == kBitFields) {
    if (!reader.Holds(header.paletteOffset, kBitFieldMasksSize)) ThrowInvalidBitmap();
    header.paletteOffset += kBitFieldMasksSize;
  }
  header.paletteEntrySize = size == kCoreHeaderSize ? 3 : 4;
  return header;
}

uint64_t StoredRowSize(const InfoHeader& header) {
  return (uint64_t{header.width} * static_cast<uint64_t>(header.bits) + 31) / 32 * 4;
}

void CheckUncompressedDataInFile(const BoundedReader& reader, const InfoHeader& header, uint64_t pixelOffset) {
  if (pixelOffset > reader.Size() || !Fits(header.height, StoredRowSize(header), reader.Size() - pixelOffset))
    ThrowInvalidBitmap();
}

std::vector<PaletteEntry> ReadPalette(BoundedReader& reader, const InfoHeader& header, uint64_t pixelOffset) {
  uint64_t count = header.coloursUsed != 0 ? header.coloursUsed : uint64_t{1} << header.bits;
  count = std::min<uint64_t>(count, 256);
  const uint64_t entrySize = header.paletteEntrySize;
  // Pixel data that starts inside the palette cuts it short: OS/2 1.x headers give no count, and
  // their writers store only the colours they use.
  if (pixelOffset > header.paletteOffset && !Fits(count, entrySize, pixelOffset - header.paletteOffset))
    count = (pixelOffset - header.paletteOffset) / entrySize;
  std::vector<uint8_t> raw(static_cast<size_t>(count * entrySize));
  reader.Read(header.paletteOffset, raw.data(), raw.size());
  std::vector<PaletteEntry> palette(static_cast<size_t>(count));
  for (size_t i = 0; i < palette.size(); ++i) {
    const uint8_t* entry = raw.data() + i * entrySize;
    palette[i] = PaletteEntry{entry[2], entry[1], entry[0], 0};
  }
  return palette;
}

// The pixels that the limits keep: the top left keptWidth × keptHeight, rows from the top, in the
// stored layout (4-bit: left pixel in bits 4-7).
struct KeptPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  int bits = 8;
  size_t stride = 0;
  std::vector<uint8_t> bytes;

  uint8_t* Row(uint32_t y) { return bytes.data() + size_t{y} * stride; }
  void Set(uint32_t x, uint32_t y, uint8_t value) {
    if (bits == 8) {
      Row(y)[x] = value;
    } else if (x % 2 == 0) {
      Row(y)[x / 2] = static_cast<uint8_t>((Row(y)[x / 2] & 0x0F) | value << 4);
    } else {
      Row(y)[x / 2] = static_cast<uint8_t>((Row(y)[x / 2] & 0xF0) | (value & 0x0F));
    }
  }
};

KeptPixels AllocateKept(const InfoHeader& header, const DecodeLimits& limits) {
  KeptPixels kept;
  kept.width = std::min(header.width, limits.keepColumns);
  kept.height = std::min(header.height, limits.keepRows);
  kept.bits = header.bits;
  const uint64_t stride = (uint64_t{kept.width} * static_cast<uint64_t>(header.bits) + 7) / 8;
  CheckKeptPixels(kept.width, kept.height, stride);
  kept.stride = static_cast<size_t>(stride);
  kept.bytes.assign(kept.stride * kept.height, 0);
  return kept;
}

void DecodeUncompressed(BoundedReader& reader, const InfoHeader& header, uint64_t pixelOffset, KeptPixels& kept) {
  CheckUncompressedDataInFile(reader, header, pixelOffset);
  // A picture of no columns has nothing to read, however many rows it claims.
  if (kept.stride == 0) return;
  const uint64_t rowSize = StoredRowSize(header);
  for (uint32_t y = 0; y < kept.height; ++y) {
    const uint32_t storedRow = header.topDown ? y : header.height - 1 - y;
    reader.Read(pixelOffset + storedRow * rowSize, kept.Row(y), kept.stride);
    // The nibble right of an odd kept width belongs to a dropped column.
    if (kept.bits == 4 && kept.width % 2 != 0) kept.Row(y)[kept.stride - 1] &= 0xF0;
  }
}

// Where an RLE stream stands in the picture. Positions count from the bottom left, as the stream
// goes; only pixels inside the kept part are stored.
class RleCanvas {
 public:
  RleCanvas(const InfoHeader& header, KeptPixels& kept) : width_(header.width), height_(header.height), kept_(kept) {}

  // Before a run of `count` pixels: it must stay inside its row.
  void BeginRun(unsigned count) {
    if (y_ >= height_ || x_ + count > width_) ThrowInvalidBitmap();
    const uint64_t rowFromTop = height_ - 1 - y_;
    keptRow_ = rowFromTop < kept_.height;
  }
  void Put(uint8_t value) {
    if (keptRow_ && x_ < kept_.width)
      kept_.Set(static_cast<uint32_t>(x_), static_cast<uint32_t>(height_ - 1 - y_), value);
    ++x_;
  }
  void EndOfLine() {
    x_ = 0;
    ++y_;
  }
  void Delta(unsigned right, unsigned up) {
    if (x_ + right > width_ || y_ + up >= height_) ThrowInvalidBitmap();
    x_ += right;
    y_ += up;
  }

 private:
  uint64_t width_;
  uint64_t height_;
  KeptPixels& kept_;
  uint64_t x_ = 0;
  uint64_t y_ = 0;
  bool keptRow_ = false;
};

// The stream structure common to RLE8 and RLE4; the two differ only in how a run's pixels come
// out of its bytes.
template <typename EncodedRun, typename AbsoluteRun>
void DecodeRle(ByteCursor& in, RleCanvas& canvas, EncodedRun encodedRun, AbsoluteRun absoluteRun) {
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
  DecodeRle(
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
  DecodeRle(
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

IndexedImage ReadBmp(ReadableFile& file, const DecodeLimits& limits) {
  BoundedReader reader(file);
  const uint64_t pixelOffset = ReadFileHeader(reader);
  const InfoHeader header = ReadInfoHeader(reader);
  const bool decodable = header.bits == 4 || header.bits == 8;
  const bool withinLimits = header.width <= limits.maxWidth && header.height <= limits.maxHeight;
  // A picture whose stored rows cannot be in the file is no valid bitmap, whatever its size; that
  // takes no reading of the pixels. RLE data can only be checked by decoding it.
  const bool uncompressed = !(decodable && header.compression != kNone);
  if (uncompressed) CheckUncompressedDataInFile(reader, header, pixelOffset);
  if (!decodable) return IndexedImage::HeaderOnly(header.width, header.height, header.bits, {});
  const std::vector<PaletteEntry> palette = ReadPalette(reader, header, pixelOffset);
  if (!withinLimits) return IndexedImage::HeaderOnly(header.width, header.height, header.bits, palette);

  KeptPixels kept = AllocateKept(header, limits);
  if (header.compression == kNone) {
    DecodeUncompressed(reader, header, pixelOffset, kept);
  } else {
    ByteCursor in(reader, pixelOffset);
    RleCanvas canvas(header, kept);
    if (header.compression == kRle8)
      DecodeRle8(in, canvas);
    else
      DecodeRle4(in, canvas);
  }
  return IndexedImage::Cropped(header.width, header.height, header.bits, palette, kept.width, kept.height,
                               std::move(kept.bytes));
}

}  // namespace vexlume
