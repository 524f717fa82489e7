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
// Rows are stored from the bottom up unless the height is negative, each padded to 4 bytes. RLE8
// (compression 1) and RLE4 (compression 2) pictures are always bottom up (bmp_rle.h).
//
// Only 4- and 8-bit pictures are decoded. The other pixel sizes are checked only far enough to know
// that the header is sound and the pixel data lies inside the file.
#include <algorithm>
#include <array>
#include <string>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/bmp_file.h"
#include "image/bmp_rle.h"
#include "image/decode_bounds.h"
#include "image/indexed_image.h"
#include "image/picture_colors.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

constexpr uint64_t kFileHeaderSize = 14;
constexpr uint64_t kCoreHeaderSize = 12;
constexpr uint64_t kInfoHeaderSize = 40;
constexpr uint64_t kBitFieldMasksSize = 12;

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

struct InfoHeader {
  uint32_t Width = 0;
  uint32_t Height = 0;
  bool TopDown = false;
  int Bits = 0;
  uint32_t Compression = kNone;
  uint32_t ColoursUsed = 0;  // as stored: 0 means all that the pixel size allows
  uint64_t PaletteOffset = 0;
  unsigned PaletteEntrySize = 4;
  uint32_t HeaderSize = 0;
};

// The fields as stored, before they are checked.
struct RawFields {
  int64_t Width = 0;
  int64_t Height = 0;
  uint16_t Planes = 0;
  uint16_t Bits = 0;
  uint32_t Compression = kNone;
  uint32_t ColoursUsed = 0;
};

// Returns the pixel data offset.
uint64_t ReadFileHeader(BmpFileReader& reader) {
  uint8_t header[kFileHeaderSize];
  reader.Read(0, header, sizeof header);
  if (header[0] != 'B' || header[1] != 'M') ThrowInvalidBitmap();
  return Get32(header + 10);
}

RawFields ReadCoreFields(BmpFileReader& reader) {
  uint8_t header[kCoreHeaderSize];
  reader.Read(kFileHeaderSize, header, sizeof header);
  RawFields fields;
  fields.Width = Get16(header + 4);
  fields.Height = Get16(header + 6);
  fields.Planes = Get16(header + 8);
  fields.Bits = Get16(header + 10);
  return fields;
}

// The 40-byte layout, as far as `size` reaches (OS/2 2.x headers may stop early).
RawFields ReadInfoFields(BmpFileReader& reader, uint32_t size) {
  if (!reader.Holds(kFileHeaderSize, size)) ThrowInvalidBitmap();
  std::array<uint8_t, kInfoHeaderSize> header{};
  reader.Read(kFileHeaderSize, header.data(), std::min<size_t>(size, header.size()));
  RawFields fields;
  fields.Width = GetSigned32(&header[4]);
  fields.Height = GetSigned32(&header[8]);
  fields.Planes = Get16(&header[12]);
  fields.Bits = Get16(&header[14]);
  fields.Compression = Get32(&header[16]);
  fields.ColoursUsed = Get32(&header[32]);
  return fields;
}

bool IsKnownPixelSize(int bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 ||
         bits == 64;
}

// The info header's version, by its size.
enum class HeaderVersion { Core, Windows, Os2Version2 };

HeaderVersion VersionOfHeaderSize(uint32_t size) {
  if (size == kCoreHeaderSize) return HeaderVersion::Core;
  if (size == 40 || size == 52 || size == 56 || size == 108 || size == 124) return HeaderVersion::Windows;
  if (size >= 16 && size <= 64) return HeaderVersion::Os2Version2;
  ThrowInvalidBitmap();
}

bool IsKnownCompression(uint32_t compression, int bits, HeaderVersion version) {
  switch (compression) {
    case kNone: return true;
    case kRle8: return bits == 8;
    case kRle4: return bits == 4;
    case kBitFields: return version == HeaderVersion::Windows && (bits == 16 || bits == 32);
    default: return false;
  }
}

InfoHeader CheckFields(const RawFields& raw) {
  if (raw.Width < 0 || raw.Height == INT32_MIN || raw.Planes != 1) ThrowInvalidBitmap();
  InfoHeader header;
  header.Width = static_cast<uint32_t>(raw.Width);
  header.TopDown = raw.Height < 0;
  header.Height = static_cast<uint32_t>(raw.Height < 0 ? -raw.Height : raw.Height);
  header.Bits = raw.Bits;
  header.Compression = raw.Compression;
  header.ColoursUsed = raw.ColoursUsed;
  if (!IsKnownPixelSize(header.Bits)) ThrowInvalidBitmap();
  if (header.Bits < 32 && header.ColoursUsed > (uint64_t{1} << header.Bits)) ThrowInvalidBitmap();
  // RLE fills the picture from the bottom up; a top-down RLE picture has no meaning.
  if (header.TopDown && (header.Compression == kRle8 || header.Compression == kRle4)) ThrowInvalidBitmap();
  return header;
}

InfoHeader ReadInfoHeader(BmpFileReader& reader) {
  uint8_t sizeField[4];
  reader.Read(kFileHeaderSize, sizeField, sizeof sizeField);
  const uint32_t size = Get32(sizeField);
  const HeaderVersion version = VersionOfHeaderSize(size);

  const RawFields raw = version == HeaderVersion::Core ? ReadCoreFields(reader) : ReadInfoFields(reader, size);
  InfoHeader header = CheckFields(raw);
  if (!IsKnownCompression(header.Compression, header.Bits, version)) ThrowInvalidBitmap();
  header.PaletteOffset = kFileHeaderSize + size;
  if (size == kInfoHeaderSize && header.Compression == kBitFields) {
    if (!reader.Holds(header.PaletteOffset, kBitFieldMasksSize)) ThrowInvalidBitmap();
    header.PaletteOffset += kBitFieldMasksSize;
  }
  header.PaletteEntrySize = version == HeaderVersion::Core ? 3 : 4;
  header.HeaderSize = size;
  return header;
}

uint64_t StoredRowSize(const InfoHeader& header) {
  return (uint64_t{header.Width} * static_cast<uint64_t>(header.Bits) + 31) / 32 * 4;
}

void CheckUncompressedDataInFile(const BmpFileReader& reader, const InfoHeader& header, uint64_t pixelOffset) {
  if (pixelOffset > reader.Size() || !Fits(header.Height, StoredRowSize(header), reader.Size() - pixelOffset))
    ThrowInvalidBitmap();
}

std::vector<PaletteEntry> ReadPalette(BmpFileReader& reader, const InfoHeader& header, uint64_t pixelOffset) {
  uint64_t count = header.ColoursUsed != 0 ? header.ColoursUsed : uint64_t{1} << header.Bits;
  count = std::min<uint64_t>(count, 256);
  const uint64_t entrySize = header.PaletteEntrySize;
  // Pixel data that starts inside the palette cuts it short: OS/2 1.x headers give no count, and
  // their writers store only the colours they use.
  if (pixelOffset > header.PaletteOffset && !Fits(count, entrySize, pixelOffset - header.PaletteOffset))
    count = (pixelOffset - header.PaletteOffset) / entrySize;
  std::vector<uint8_t> raw(static_cast<size_t>(count * entrySize));
  reader.Read(header.PaletteOffset, raw.data(), raw.size());
  std::vector<PaletteEntry> palette(static_cast<size_t>(count));
  for (size_t i = 0; i < palette.size(); ++i) {
    const uint8_t* entry = raw.data() + i * entrySize;
    palette[i] = PaletteEntry{entry[2], entry[1], entry[0], 0};
  }
  return palette;
}

BmpKeptPixels AllocateKept(const InfoHeader& header, const DecodeLimits& limits) {
  BmpKeptPixels kept;
  kept.Width = std::min(header.Width, limits.KeepColumns);
  kept.Height = std::min(header.Height, limits.KeepRows);
  kept.Bits = header.Bits;
  const uint64_t stride = (uint64_t{kept.Width} * static_cast<uint64_t>(header.Bits) + 7) / 8;
  CheckKeptPixels(kept.Width, kept.Height, stride);
  kept.Stride = static_cast<size_t>(stride);
  kept.Bytes.assign(kept.Stride * kept.Height, 0);
  return kept;
}

void DecodeUncompressed(BmpFileReader& reader, const InfoHeader& header, uint64_t pixelOffset,
                        BmpKeptPixels& kept) {
  CheckUncompressedDataInFile(reader, header, pixelOffset);
  // A picture of no columns has nothing to read, however many rows it claims.
  if (kept.Stride == 0) return;
  const uint64_t rowSize = StoredRowSize(header);
  for (uint32_t y = 0; y < kept.Height; ++y) {
    const uint32_t storedRow = header.TopDown ? y : header.Height - 1 - y;
    reader.Read(pixelOffset + storedRow * rowSize, kept.Row(y), kept.Stride);
    // The nibble right of an odd kept width belongs to a dropped column.
    if (kept.Bits == 4 && kept.Width % 2 != 0) kept.Row(y)[kept.Stride - 1] &= 0xF0;
  }
}

// A colour channel of a bit-field pixel: where its bits are and how many, scaled to 8 bits.
struct ChannelMask {
  explicit ChannelMask(uint32_t mask) {
    if (mask == 0) return;
    while (((mask >> Shift) & 1) == 0) ++Shift;
    while (Bits < 32 - Shift && ((mask >> (Shift + Bits)) & 1) != 0) ++Bits;
  }
  uint8_t Of(uint32_t pixel) const {
    if (Bits == 0) return 0;
    const uint32_t value = (pixel >> Shift) & ((Bits == 32 ? 0 : (1u << Bits)) - 1);
    if (Bits >= 8) return static_cast<uint8_t>(value >> (Bits - 8));
    return static_cast<uint8_t>((value * 255 + ((1u << Bits) - 1) / 2) / ((1u << Bits) - 1));
  }
  unsigned Shift = 0;
  unsigned Bits = 0;
};

// The alpha mask of a 32-bit picture whose header has room for one (56 bytes and more); 0 for none.
uint32_t AlphaMask(BmpFileReader& reader, const InfoHeader& header) {
  constexpr uint64_t kAlphaMaskAt = kFileHeaderSize + kInfoHeaderSize + 12;
  if (header.Bits != 32 || header.HeaderSize < kInfoHeaderSize + 16 || header.Compression != kBitFields) return 0;
  uint8_t stored[4];
  reader.Read(kAlphaMaskAt, stored, sizeof stored);
  return Get32(stored);
}

// 24-bit pictures (blue, green, red), and 32-bit ones with or without bit fields, row by row; with
// their alpha where the header gives an alpha mask.
void DeliverDirectColors(BmpFileReader& reader, const InfoHeader& header, uint64_t pixelOffset, PictureRows& sink) {
  CheckUncompressedDataInFile(reader, header, pixelOffset);
  uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  if (header.Compression == kBitFields) {
    uint8_t stored[kBitFieldMasksSize];
    reader.Read(kFileHeaderSize + kInfoHeaderSize, stored, sizeof stored);
    for (int c = 0; c < 3; ++c) masks[c] = Get32(stored + 4 * c);
  }
  const ChannelMask channels[3] = {ChannelMask(masks[0]), ChannelMask(masks[1]), ChannelMask(masks[2])};
  const uint32_t alphaMask = AlphaMask(reader, header);
  const ChannelMask alpha(alphaMask);
  const unsigned samples = alphaMask != 0 ? 4 : 3;
  const uint64_t rowSize = StoredRowSize(header);
  const unsigned bytesPerPixel = static_cast<unsigned>(header.Bits) / 8;
  std::vector<uint8_t> stored(static_cast<size_t>(rowSize));
  std::vector<uint8_t> rgb(size_t{header.Width} * samples);
  sink.Begin(header.Width, header.Height, alphaMask != 0 ? StoredPixels::Rgba : StoredPixels::Rgb);
  for (uint32_t y = 0; y < header.Height; ++y) {
    const uint32_t storedRow = header.TopDown ? y : header.Height - 1 - y;
    reader.Read(pixelOffset + storedRow * rowSize, stored.data(), stored.size());
    for (uint32_t x = 0; x < header.Width; ++x) {
      const uint8_t* p = stored.data() + size_t{x} * bytesPerPixel;
      uint8_t* out = rgb.data() + size_t{x} * samples;
      if (bytesPerPixel == 3) {
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
        continue;
      }
      const uint32_t pixel = Get32(p);
      for (int c = 0; c < 3; ++c) out[c] = channels[c].Of(pixel);
      if (samples == 4) out[3] = alpha.Of(pixel);
    }
    sink.Row(y, rgb.data());
  }
  sink.End();
}

}  // namespace

void ReadBmpColors(ReadableFile& file, PictureRows& sink) {
  BmpFileReader reader(file);
  const uint64_t pixelOffset = ReadFileHeader(reader);
  const InfoHeader header = ReadInfoHeader(reader);
  CheckDecodedPixels(header.Width, header.Height);
  sink.EighthsWanted(header.Width, header.Height);
  if (header.Bits == 24 || header.Bits == 32) return DeliverDirectColors(reader, header, pixelOffset, sink);
  if (header.Bits != 4 && header.Bits != 8)
    throw Failure(FailureKind::InvalidGraphic, "Only 4, 8, 24 and 32 bits per pixel are read",
                  std::to_string(header.Bits) + " bits per pixel");

  const IndexedImage image = ReadBmp(file, {});
  const PaletteEntries& palette = image.Entries();
  std::vector<uint8_t> rgb(size_t{image.Width()} * 3);
  sink.Begin(image.Width(), image.Height(), StoredPixels::Rgb);
  for (uint32_t y = 0; y < image.Height(); ++y) {
    for (uint32_t x = 0; x < image.Width(); ++x) {
      const PaletteEntry& entry = palette[image.PixelValue(x, y)];
      rgb[size_t{x} * 3] = entry.Red, rgb[size_t{x} * 3 + 1] = entry.Green, rgb[size_t{x} * 3 + 2] = entry.Blue;
    }
    sink.Row(y, rgb.data());
  }
  sink.End();
}

IndexedImage ReadBmp(ReadableFile& file, const DecodeLimits& limits) {
  BmpFileReader reader(file);
  const uint64_t pixelOffset = ReadFileHeader(reader);
  const InfoHeader header = ReadInfoHeader(reader);
  const bool decodable = header.Bits == 4 || header.Bits == 8;
  const bool withinLimits = header.Width <= limits.MaxWidth && header.Height <= limits.MaxHeight;
  // A picture whose stored rows cannot be in the file is no valid bitmap, whatever its size; that
  // takes no reading of the pixels. RLE data can only be checked by decoding it.
  const bool uncompressed = !(decodable && header.Compression != kNone);
  if (uncompressed) CheckUncompressedDataInFile(reader, header, pixelOffset);
  if (!decodable) return IndexedImage::HeaderOnly(header.Width, header.Height, header.Bits, {});
  const std::vector<PaletteEntry> palette = ReadPalette(reader, header, pixelOffset);
  if (!withinLimits) return IndexedImage::HeaderOnly(header.Width, header.Height, header.Bits, palette);

  BmpKeptPixels kept = AllocateKept(header, limits);
  if (header.Compression == kNone) {
    DecodeUncompressed(reader, header, pixelOffset, kept);
  } else {
    DecodeRle(reader, pixelOffset, header.Compression == kRle8 ? RleCoding::EightBit : RleCoding::FourBit,
              header.Width, header.Height, kept);
  }
  return IndexedImage::Cropped(header.Width, header.Height, header.Bits, palette, kept.Width, kept.Height,
                               std::move(kept.Bytes));
}

}  // namespace vexlume
