#include "support/image_fixtures.h"

#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "io/files.h"
#include "support/memory_files.h"

namespace vexlume::test {
namespace {

void Put16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(Bytes& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void PutBigEndian32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

}  // namespace

// --- BMP ---

Bytes BuildBmp(const BmpFields& fields) {
  const bool core = fields.HeaderSize == 12;
  const size_t entrySize = core ? 3 : 4;
  const uint32_t paletteOffset = 14 + fields.HeaderSize + (fields.BitFieldMasks ? 12 : 0);
  const uint32_t pixelOffset =
      fields.PixelOffset.value_or(paletteOffset + static_cast<uint32_t>(fields.Palette.size() * entrySize));

  Bytes header;
  Put32(header, fields.HeaderSize);
  if (core) {
    Put16(header, static_cast<uint16_t>(fields.Width));
    Put16(header, static_cast<uint16_t>(fields.Height));
    Put16(header, fields.Planes);
    Put16(header, fields.Bits);
  } else {
    Put32(header, static_cast<uint32_t>(fields.Width));
    Put32(header, static_cast<uint32_t>(fields.Height));
    Put16(header, fields.Planes);
    Put16(header, fields.Bits);
    Put32(header, fields.Compression);
    Put32(header, 0);           // image size
    Put32(header, 2835);        // pixels per metre
    Put32(header, 2835);
    Put32(header, fields.ColoursUsed.value_or(static_cast<uint32_t>(fields.Palette.size())));
    Put32(header, 0);           // important colours
    header.resize(fields.HeaderSize, 0);
  }

  Bytes file = {'B', 'M'};
  Put32(file, 0);  // file size, set below
  Put32(file, 0);
  Put32(file, pixelOffset);
  file.insert(file.end(), header.begin(), header.end());
  if (fields.BitFieldMasks) {
    for (const uint32_t mask : fields.Masks) Put32(file, mask);
  }
  for (const PaletteEntry& entry : fields.Palette) {
    file.insert(file.end(), {entry.Blue, entry.Green, entry.Red});
    if (!core) file.push_back(0);
  }
  if (file.size() < pixelOffset) file.resize(pixelOffset, 0xEE);
  file.insert(file.end(), fields.PixelData.begin(), fields.PixelData.end());
  const auto size = static_cast<uint32_t>(file.size());
  for (int i = 0; i < 4; ++i) file[2 + i] = static_cast<uint8_t>(size >> (8 * i));
  return file;
}

Bytes StoredRows(const PixelRows& rowsFromTop, int bits, RowOrder order) {
  Bytes out;
  for (size_t i = 0; i < rowsFromTop.size(); ++i) {
    const auto& row = rowsFromTop[order == RowOrder::TopDown ? i : rowsFromTop.size() - 1 - i];
    Bytes packed((row.size() * bits + 31) / 32 * 4, 0);
    for (size_t x = 0; x < row.size(); ++x) {
      const size_t bit = x * bits;
      packed[bit / 8] |= static_cast<uint8_t>(row[x] << (8 - bits - bit % 8));
    }
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

Bytes PlainBmp(uint32_t width, uint32_t height, int bits, const std::vector<PaletteEntry>& palette,
               const Bytes& values) {
  BmpFields fields;
  fields.Width = static_cast<int32_t>(width);
  fields.Height = static_cast<int32_t>(height);
  fields.Bits = static_cast<uint16_t>(bits);
  if (bits > 8) {
    fields.PixelData.assign(size_t{(width * bits + 31) / 32 * 4} * height, 0);
    return BuildBmp(fields);
  }
  fields.Palette = palette;
  PixelRows rows(height, Bytes(width, 0));
  for (uint32_t y = 0; y < height && !values.empty(); ++y)
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(size_t{y} * width), width, rows[y].begin());
  fields.PixelData = StoredRows(rows, bits, RowOrder::BottomUp);
  return BuildBmp(fields);
}

PaletteEntry Entry(unsigned rrggbb) {
  return PaletteEntry{static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8),
                      static_cast<uint8_t>(rrggbb), 0};
}

PaletteEntry EntryOf(ColorValue color) {
  return {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color >> 16), 0};
}

std::vector<PaletteEntry> DistinctPalette(unsigned count) {
  std::vector<PaletteEntry> palette;
  for (unsigned i = 0; i < count; ++i)
    palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0});
  return palette;
}

// --- PNG ---

static_assert(kPngFilterNone == PNG_FILTER_NONE && kPngFilterSub == PNG_FILTER_SUB && kPngFilterUp == PNG_FILTER_UP &&
              kPngFilterAverage == PNG_FILTER_AVG && kPngFilterPaeth == PNG_FILTER_PAETH &&
              kPngEveryFilter == PNG_ALL_FILTERS);

namespace {

[[noreturn]] void WriteError(png_structp, png_const_charp message) {
  std::fprintf(stderr, "test PNG writer: %s\n", message);
  std::abort();
}

void WriteToBytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

Bytes PackPngRow(const std::vector<uint16_t>& samples, int bitDepth) {
  Bytes row;
  if (bitDepth == 16) {
    for (uint16_t sample : samples) row.insert(row.end(), {static_cast<uint8_t>(sample >> 8), static_cast<uint8_t>(sample)});
    return row;
  }
  row.assign((samples.size() * bitDepth + 7) / 8, 0);
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t bit = i * bitDepth;
    row[bit / 8] |= static_cast<uint8_t>(samples[i] << (8 - bitDepth - bit % 8));
  }
  return row;
}

}  // namespace

int PngChannels(int colorType) {
  switch (colorType) {
    case kPngRgb: return 3;
    case kPngGreyAlpha: return 2;
    case kPngRgba: return 4;
    default: return 1;
  }
}

Bytes BuildPng(const PngFields& fields) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, WriteError, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, WriteToBytes, FlushNothing);
  png_set_IHDR(png, info, fields.Width, fields.Height, fields.BitDepth, fields.ColorType,
               fields.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const PaletteEntry& entry : fields.Palette) palette.push_back({entry.Red, entry.Green, entry.Blue});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  std::vector<uint8_t> alpha = fields.PaletteAlpha;
  png_color_16 transparent{};
  if (fields.TransparentColour) {
    const auto& colour = *fields.TransparentColour;
    transparent.gray = colour[0];
    transparent.red = colour[0];
    transparent.green = colour[1];
    transparent.blue = colour[2];
  }
  if (!alpha.empty() || fields.TransparentColour)
    png_set_tRNS(png, info, alpha.empty() ? nullptr : alpha.data(), static_cast<int>(alpha.size()),
                 fields.TransparentColour ? &transparent : nullptr);
  if (fields.Filters != 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, fields.Filters);
  png_write_info(png, info);
  std::vector<Bytes> rows;
  for (const auto& samples : fields.Samples) rows.push_back(PackPngRow(samples, fields.BitDepth));
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes FormatFixture(const std::string& name) {
  std::ifstream in(std::string(VEXLUME_TEST_DATA) + "/formats/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes TruecolorPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, int colorType) {
  PngFields fields;
  fields.Width = width, fields.Height = height, fields.ColorType = colorType;
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint16_t> row;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
      row.insert(row.end(), {p[0], p[1], p[2]});
      if (colorType == kPngRgba) row.push_back(255);
    }
    fields.Samples.push_back(row);
  }
  return BuildPng(fields);
}

PngFields PatternedPng(int colorType, int bitDepth, uint32_t width, uint32_t height, Interlacing interlacing) {
  PngFields fields;
  fields.Width = width;
  fields.Height = height;
  fields.ColorType = colorType;
  fields.BitDepth = bitDepth;
  fields.Interlaced = interlacing == Interlacing::Adam7;
  const uint32_t values = colorType == kPngIndexed && bitDepth == 8 ? 20 : 1u << bitDepth;
  if (colorType == kPngIndexed) fields.Palette = DistinctPalette(values);
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint16_t> row;
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < PngChannels(colorType); ++c)
        row.push_back(static_cast<uint16_t>((x * 7919 + y * 104729 + c * 15485863u) % values));
    fields.Samples.push_back(row);
  }
  return fields;
}

PixelRows SamplesAsPixels(const PngFields& fields, uint32_t columns, uint32_t rows) {
  PixelRows pixels;
  for (uint32_t y = 0; y < std::min(rows, fields.Height); ++y)
    pixels.emplace_back(fields.Samples[y].begin(), fields.Samples[y].begin() + std::min(columns, fields.Width));
  return pixels;
}

Bytes IndexedPng(const std::vector<PaletteEntry>& palette, const PixelRows& values, int bitDepth) {
  PngFields fields;
  fields.Width = static_cast<uint32_t>(values[0].size());
  fields.Height = static_cast<uint32_t>(values.size());
  fields.ColorType = kPngIndexed;
  fields.BitDepth = bitDepth;
  fields.Palette = palette;
  for (const auto& row : values) fields.Samples.emplace_back(row.begin(), row.end());
  return BuildPng(fields);
}

PngFields OneRow(int colorType, int bitDepth, std::vector<uint16_t> samples) {
  PngFields fields;
  fields.Width = static_cast<uint32_t>(samples.size() / PngChannels(colorType));
  fields.Height = 1;
  fields.ColorType = colorType;
  fields.BitDepth = bitDepth;
  fields.Samples = {std::move(samples)};
  return fields;
}

uint32_t PngChunkLength(const Bytes& png, size_t offset) {
  return uint32_t{png[offset]} << 24 | uint32_t{png[offset + 1]} << 16 | uint32_t{png[offset + 2]} << 8 |
         png[offset + 3];
}

std::optional<size_t> FindPngChunk(const Bytes& png, const char* type) {
  size_t offset = 8;
  while (offset + 8 <= png.size()) {
    if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(offset + 4))) return offset;
    offset += 12 + size_t{PngChunkLength(png, offset)};
  }
  return std::nullopt;
}

void AppendPngChunk(Bytes& png, const char* type, const Bytes& data) {
  PutBigEndian32(png, static_cast<uint32_t>(data.size()));
  const size_t typeStart = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBigEndian32(png, Crc32(png.data() + typeStart, png.size() - typeStart));
}

// --- Loading ---

IndexedImage LoadBmpBytes(const Bytes& bytes, const DecodeLimits& limits) {
  MemoryFileSystem files;
  files.Files["picture.bmp"] = bytes;
  IndexedImage image;
  image.LoadBmp(files, "picture.bmp", limits);
  return image;
}

IndexedImage LoadPngBytes(const Bytes& bytes, const DecodeLimits& limits) {
  MemoryFileSystem files;
  files.Files["picture.png"] = bytes;
  IndexedImage image;
  image.LoadPng(files, "picture.png", limits);
  return image;
}

PixelRows KeptPixels(const IndexedImage& image) {
  PixelRows rows(image.KeptHeight());
  for (uint32_t y = 0; y < image.KeptHeight(); ++y)
    for (uint32_t x = 0; x < image.KeptWidth(); ++x) rows[y].push_back(image.PixelValue(x, y));
  return rows;
}

Bytes JoinedPixels(const IndexedImage& image) {
  Bytes joined;
  for (const auto& row : KeptPixels(image)) joined.insert(joined.end(), row.begin(), row.end());
  return joined;
}

size_t GeneratedFile::ReadAt(uint64_t offset, void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t delivered = 0;
  while (delivered < count && offset + delivered < Size_) {
    out[delivered] = ByteAt_(offset + delivered);
    ++delivered;
  }
  Delivered_ += delivered;
  return delivered;
}

GeneratedFile FileOf(const Bytes& bytes) {
  auto shared = std::make_shared<const Bytes>(bytes);
  return GeneratedFile(bytes.size(), [shared](uint64_t offset) { return (*shared)[offset]; });
}

PictureFileKind ReaderNamedBy(const std::string& name) {
  if (name.ends_with(".png")) return PictureFileKind::Png;
  if (name.ends_with(".bmp")) return PictureFileKind::Bmp;
  return PictureFileKind::Jpeg;
}

}  // namespace vexlume::test
