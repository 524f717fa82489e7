#include "support/png_streams.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "io/failure.h"

namespace vexlume::test {
namespace {

struct PassGrid {
  uint32_t XStart, XStep, YStart, YStep;
};
constexpr std::array<PassGrid, 7> kAdam7 = {{{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                            {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}}};
constexpr PassGrid kWholeGrid = {0, 1, 0, 1};

void PutBigEndian32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "test zlib stream: %s\n", what);
  std::abort();
}

// Deflates `size` bytes from `data` (or zeros when it is null) with `flush` at the end.
void Deflate(z_stream& stream, const uint8_t* data, uint64_t size, int flush, Bytes& out) {
  static const std::array<uint8_t, 65536> kZeros{};
  std::array<uint8_t, 65536> buffer;
  do {
    const uint64_t piece = std::min<uint64_t>(size, kZeros.size());
    stream.next_in = const_cast<Bytef*>(data != nullptr ? data : kZeros.data());
    stream.avail_in = static_cast<uInt>(piece);
    size -= piece;
    if (data != nullptr) data += piece;
    const int pieceFlush = size == 0 ? flush : Z_NO_FLUSH;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      if (deflate(&stream, pieceFlush) == Z_STREAM_ERROR) Fail("deflate failed");
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  } while (size > 0);
}

}  // namespace

Bytes FilteredRows(const PngFields& fields, std::optional<PassRows> upTo) {
  const int samplesPerPixel = PngChannels(fields.ColorType);
  Bytes rows;
  const auto grids = fields.Interlaced ? std::vector<PassGrid>(kAdam7.begin(), kAdam7.end()) : std::vector{kWholeGrid};
  for (int pass = 0; pass < static_cast<int>(grids.size()) && (!upTo || pass <= upTo->Pass); ++pass) {
    const PassGrid& grid = grids[pass];
    const uint32_t height = upTo && pass == upTo->Pass ? std::min(upTo->Rows, fields.Height) : fields.Height;
    if (fields.Width <= grid.XStart) continue;
    for (uint32_t y = grid.YStart; y < height; y += grid.YStep) {
      std::vector<uint16_t> samples;
      for (uint32_t x = grid.XStart; x < fields.Width; x += grid.XStep)
        for (int c = 0; c < samplesPerPixel; ++c) samples.push_back(fields.Samples[y][x * samplesPerPixel + c]);
      rows.push_back(0);
      if (fields.BitDepth == 16) {
        for (uint16_t sample : samples) rows.insert(rows.end(), {static_cast<uint8_t>(sample >> 8), static_cast<uint8_t>(sample)});
        continue;
      }
      Bytes packed((samples.size() * fields.BitDepth + 7) / 8, 0);
      for (size_t i = 0; i < samples.size(); ++i) {
        const size_t bit = i * fields.BitDepth;
        packed[bit / 8] |= static_cast<uint8_t>(samples[i] << (8 - fields.BitDepth - bit % 8));
      }
      rows.insert(rows.end(), packed.begin(), packed.end());
    }
  }
  return rows;
}

Bytes ZlibStream(const Bytes& data, uint64_t zeros, StreamEnd end) {
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) Fail("no deflate");
  Bytes out;
  const int last = end == StreamEnd::Finished ? Z_FINISH : Z_FULL_FLUSH;
  Deflate(stream, data.data(), data.size(), zeros == 0 ? last : Z_NO_FLUSH, out);
  if (zeros > 0) Deflate(stream, nullptr, zeros, last, out);
  deflateEnd(&stream);
  return out;
}

Bytes PngOfStream(const PngFields& fields, const Bytes& stream, size_t chunkBytes) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBigEndian32(header, fields.Width);
  PutBigEndian32(header, fields.Height);
  header.insert(header.end(), {static_cast<uint8_t>(fields.BitDepth), static_cast<uint8_t>(fields.ColorType), 0, 0,
                               static_cast<uint8_t>(fields.Interlaced ? 1 : 0)});
  AppendPngChunk(png, "IHDR", header);
  if (!fields.Palette.empty()) {
    Bytes palette;
    for (const PaletteEntry& entry : fields.Palette) palette.insert(palette.end(), {entry.Red, entry.Green, entry.Blue});
    AppendPngChunk(png, "PLTE", palette);
  }
  for (size_t at = 0; at < stream.size(); at += chunkBytes) {
    const auto from = stream.begin() + static_cast<std::ptrdiff_t>(at);
    AppendPngChunk(png, "IDAT", Bytes(from, from + static_cast<std::ptrdiff_t>(std::min(chunkBytes, stream.size() - at))));
  }
  AppendPngChunk(png, "IEND", {});
  return png;
}

Bytes ImageDataOf(const Bytes& png) {
  Bytes data;
  for (size_t at = 8; at + 8 <= png.size(); at += 12 + size_t{PngChunkLength(png, at)}) {
    const auto type = png.begin() + static_cast<std::ptrdiff_t>(at + 4);
    if (!std::equal(type, type + 4, "IDAT")) continue;
    const size_t length = std::min<size_t>(PngChunkLength(png, at), png.size() - std::min(png.size(), at + 8));
    data.insert(data.end(), type + 4, type + 4 + static_cast<std::ptrdiff_t>(length));
  }
  return data;
}

Bytes WithTextBeforeEnd(const Bytes& png) {
  const std::optional<size_t> end = FindPngChunk(png, "IEND");
  if (!end) return png;
  const auto at = png.begin() + static_cast<std::ptrdiff_t>(*end);
  Bytes out(png.begin(), at);
  AppendPngChunk(out, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
  out.insert(out.end(), at, png.end());
  return out;
}

std::optional<Bytes> WithImageDataDeflatedAgain(const Bytes& png) {
  const std::optional<size_t> first = FindPngChunk(png, "IDAT");
  if (!first) return std::nullopt;
  Bytes stream = ImageDataOf(png);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  Bytes inflated;
  std::array<uint8_t, 65536> buffer;
  int result = Z_OK;
  while (result == Z_OK && inflated.size() < (size_t{64} << 20)) {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&z, Z_NO_FLUSH);
    inflated.insert(inflated.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
  }
  inflateEnd(&z);
  if (result != Z_STREAM_END) return std::nullopt;
  Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(*first));
  AppendPngChunk(out, "IDAT", ZlibStream(inflated));
  AppendPngChunk(out, "IEND", {});
  return out;
}

std::string LoadOutcome(const Bytes& png, const DecodeLimits& limits) {
  std::ostringstream said;
  try {
    const IndexedImage image = LoadPngBytes(png, limits);
    said << image.Width() << 'x' << image.Height() << ", kept " << image.KeptWidth() << 'x' << image.KeptHeight() << ':';
    for (const auto& row : KeptPixels(image))
      for (const uint8_t value : row) said << int{value} << ',';
    for (unsigned i = 0; i < image.PaletteSize(); ++i) {
      const PaletteEntry& entry = image.Entries()[i];
      said << ';' << int{entry.Red} << ',' << int{entry.Green} << ',' << int{entry.Blue};
    }
  } catch (const Failure& failure) {
    said << "failed " << static_cast<int>(failure.Kind()) << ": " << failure.Message();
  }
  return said.str();
}

}  // namespace vexlume::test
