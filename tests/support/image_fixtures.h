// Building picture files in memory for the tests, and loading them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/indexed_image.h"
#include "image/picture_format.h"
#include "io/files.h"

namespace vexlume::test {

using Bytes = std::vector<uint8_t>;
// Pixel values, one byte each, rows from the top.
using PixelRows = std::vector<std::vector<uint8_t>>;

// --- BMP ---

struct BmpFields {
  uint32_t HeaderSize = 40;  // 12: OS/2 1.x; others: the 40-byte layout, cut or padded with zeros
  int32_t Width = 0;
  int32_t Height = 0;        // negative: rows stored top down
  uint16_t Planes = 1;
  uint16_t Bits = 8;
  uint32_t Compression = 0;
  // Written where the header has the field; by default the palette's size.
  std::optional<uint32_t> ColoursUsed;
  bool BitFieldMasks = false;  // three masks after the header: red, green, blue
  std::array<uint32_t, 3> Masks = {0xF800, 0x07E0, 0x001F};
  std::vector<PaletteEntry> Palette;  // 3 bytes each after a 12-byte header, else 4
  Bytes PixelData;
  std::optional<uint32_t> PixelOffset;  // by default right after the palette
};

Bytes BuildBmp(const BmpFields& fields);

enum class RowOrder { BottomUp, TopDown };

// Uncompressed pixel data: each row packed to `bits` (1, 4 or 8), padded to 4 bytes, stored in `order`.
Bytes StoredRows(const PixelRows& rowsFromTop, int bits, RowOrder order);

// A plain picture through BuildBmp: a 40-byte header, rows bottom up, no compression. `values` holds
// one pixel value per pixel, rows from the top, or nothing for all zeros. `bits` is 1, 4 or 8; above 8
// the palette and the values are not used and every pixel is 0.
Bytes PlainBmp(uint32_t width, uint32_t height, int bits, const std::vector<PaletteEntry>& palette,
               const Bytes& values = {});

// The palette entry of the colour 0xRRGGBB.
PaletteEntry Entry(unsigned rrggbb);
// The palette entry of a ColorValue (red in the low byte): the inverse of ColorOf.
PaletteEntry EntryOf(ColorValue color);

// A palette of `count` distinct colours, entry i = (i, 255 - i, i * 7).
std::vector<PaletteEntry> DistinctPalette(unsigned count);

// --- PNG ---

// The colour types of a PNG header.
inline constexpr int kPngGrey = 0;
inline constexpr int kPngRgb = 2;
inline constexpr int kPngIndexed = 3;
inline constexpr int kPngGreyAlpha = 4;
inline constexpr int kPngRgba = 6;

enum class Interlacing { None, Adam7 };

// The row filters libpng may choose from when it writes a picture, as its PNG_FILTER_* flags: one, or
// several for it to choose among row by row.
inline constexpr int kPngFilterNone = 0x08;
inline constexpr int kPngFilterSub = 0x10;
inline constexpr int kPngFilterUp = 0x20;
inline constexpr int kPngFilterAverage = 0x40;
inline constexpr int kPngFilterPaeth = 0x80;
inline constexpr int kPngEveryFilter = 0xF8;

// Samples per pixel of a colour type.
int PngChannels(int colorType);

struct PngFields {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int ColorType = 0;
  int BitDepth = 8;
  bool Interlaced = false;
  std::vector<PaletteEntry> Palette;
  std::vector<uint8_t> PaletteAlpha;             // tRNS of an indexed picture
  std::optional<std::array<uint16_t, 3>> TransparentColour;  // tRNS of grey ([0]) or RGB
  int Filters = 0;  // kPngFilter... flags; 0: libpng's own choice
  // Samples per row from the top, channels interleaved, each sample a value of `bitDepth` bits.
  std::vector<std::vector<uint16_t>> Samples;
};

// Writes the picture with libpng.
Bytes BuildPng(const PngFields& fields);

// The bytes of tests/data/formats/`name`, the small pictures of every format that
// scripts/make-format-fixtures makes; empty when there is no such file.
Bytes FormatFixture(const std::string& name);

// An 8-bit RGB PNG of `rgb` (three bytes a pixel, rows from the top); with kPngRgba every pixel opaque.
Bytes TruecolorPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, int colorType = kPngRgb);

// A picture whose samples vary with position and channel, so that misplaced pixels show; an indexed
// one has a palette of distinct colours for its values.
PngFields PatternedPng(int colorType, int bitDepth, uint32_t width, uint32_t height,
                       Interlacing interlacing = Interlacing::None);
// The samples of a picture of one channel as pixel values: its top left `columns` × `rows`.
PixelRows SamplesAsPixels(const PngFields& fields, uint32_t columns = UINT32_MAX, uint32_t rows = UINT32_MAX);

// An indexed picture of `palette` whose pixel values are `values`, with samples of `bitDepth` bits.
Bytes IndexedPng(const std::vector<PaletteEntry>& palette, const PixelRows& values, int bitDepth = 8);

// A picture of one row of the given samples, channels interleaved.
PngFields OneRow(int colorType, int bitDepth, std::vector<uint16_t> samples);

// The offset of the first chunk of `type` (its length field), or nothing.
std::optional<size_t> FindPngChunk(const Bytes& png, const char* type);
// The length field of the chunk at `offset`.
uint32_t PngChunkLength(const Bytes& png, size_t offset);
// Appends a chunk with its CRC.
void AppendPngChunk(Bytes& png, const char* type, const Bytes& data);

// --- Loading ---

IndexedImage LoadBmpBytes(const Bytes& bytes, const DecodeLimits& limits = {});
IndexedImage LoadPngBytes(const Bytes& bytes, const DecodeLimits& limits = {});

// The kept pixel values, rows from the top.
PixelRows KeptPixels(const IndexedImage& image);
// The same, rows joined.
Bytes JoinedPixels(const IndexedImage& image);

// A read-only file whose content is a function of the offset, and which counts what it delivers.
class GeneratedFile final : public ReadableFile {
 public:
  GeneratedFile(uint64_t size, std::function<uint8_t(uint64_t)> byteAt) : Size_(size), ByteAt_(std::move(byteAt)) {}
  uint64_t Size() override { return Size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;
  void Close() override {}
  uint64_t BytesDelivered() const { return Delivered_; }

 private:
  uint64_t Size_;
  std::function<uint8_t(uint64_t)> ByteAt_;
  uint64_t Delivered_ = 0;
};

// A file of given bytes whose reads count what they deliver.
GeneratedFile FileOf(const Bytes& bytes);

// The reader a test means for a picture file, by the name it gave it: .png, .bmp, and JPEG for any
// other. A damaged file must reach its own decoder, which its content alone would not choose.
PictureFileKind ReaderNamedBy(const std::string& name);

}  // namespace vexlume::test
