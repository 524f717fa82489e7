// A PNG's image data decoded in one go: every filter on every size of sample gives the rows as
// stored, and whatever libpng would remark on is left to libpng, so that each file loads, or fails,
// exactly as when libpng reads it row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "image/indexed_image.h"
#include "image/png_image_data.h"
#include "io/failure.h"
#include "support/image_fixtures.h"
#include "support/png_streams.h"

namespace vexlume::test {
namespace {

PngRowLayout LayoutOf(const PngFields& fields) {
  const int bits = fields.BitDepth * PngChannels(fields.ColorType);
  return {.Height = fields.Height,
          .RowBytes = (size_t{fields.Width} * static_cast<unsigned>(bits) + 7) / 8,
          .PixelBytes = static_cast<unsigned>(std::max(1, bits / 8))};
}

// The packed samples of every row, without the filter bytes.
Bytes PackedRows(const PngFields& fields) {
  const Bytes filtered = FilteredRows(fields);
  const size_t rowBytes = LayoutOf(fields).RowBytes;
  Bytes rows;
  for (uint32_t y = 0; y < fields.Height; ++y) {
    const auto start = filtered.begin() + static_cast<std::ptrdiff_t>(y * (rowBytes + 1) + 1);
    rows.insert(rows.end(), start, start + static_cast<std::ptrdiff_t>(rowBytes));
  }
  return rows;
}

std::optional<Bytes> InOneGo(const Bytes& png, const PngFields& fields) {
  GeneratedFile file = FileOf(png);
  return ReadStoredRows(file, *FindPngChunk(png, "IDAT"), LayoutOf(fields));
}

TEST(PngImageData, EveryFilterOnEverySampleSizeGivesTheStoredRows) {
  struct Format {
    int ColorType;
    int BitDepth;
  };
  const Format formats[] = {{kPngGrey, 1},    {kPngGrey, 2},     {kPngGrey, 4},     {kPngGrey, 8},
                            {kPngGrey, 16},   {kPngIndexed, 1},  {kPngIndexed, 2},  {kPngIndexed, 4},
                            {kPngIndexed, 8}, {kPngRgb, 8},      {kPngGreyAlpha, 16}, {kPngRgba, 16}};
  const int filters[] = {kPngFilterNone, kPngFilterSub, kPngFilterUp, kPngFilterAverage, kPngFilterPaeth, kPngEveryFilter};
  for (const Format& format : formats) {
    for (const int filter : filters) {
      SCOPED_TRACE(testing::Message() << "colour type " << format.ColorType << ", " << format.BitDepth
                                      << " bits, filters " << filter);
      // An odd width leaves part of the last byte of a row of small samples unused. Few sample values
      // at random: the Paeth filter's ties, which it breaks in a fixed order, come often.
      PngFields fields = PatternedPng(format.ColorType, format.BitDepth, 37, 11);
      uint32_t state = 12345;
      for (auto& row : fields.Samples)
        for (uint16_t& sample : row) {
          state = state * 1103515245 + 12345;
          sample = static_cast<uint16_t>((state >> 16) % 5 * ((1u << format.BitDepth) - 1) / 4 % 20);
        }
      fields.Filters = filter;
      const Bytes written = BuildPng(fields);
      EXPECT_FALSE(InOneGo(written, fields)) << "a small window";
      const Bytes png = *WithImageDataDeflatedAgain(written);
      EXPECT_EQ(InOneGo(png, fields), PackedRows(fields));
      // And the pictures the converter keeps load as libpng loads them, whole and cropped.
      if (format.ColorType == kPngGrey || format.ColorType == kPngIndexed) {
        EXPECT_EQ(LoadOutcome(png), LoadOutcome(WithTextBeforeEnd(png)));
        EXPECT_EQ(LoadOutcome(png, {.KeepColumns = 20}), LoadOutcome(WithTextBeforeEnd(png), {.KeepColumns = 20}));
        if (format.BitDepth <= 8) {
          EXPECT_EQ(KeptPixels(LoadPngBytes(png)), SamplesAsPixels(fields));
        }
      }
    }
  }
}

// Image data of many chunks is gathered; empty ones change nothing.
TEST(PngImageData, ImageDataInManyChunksIsGathered) {
  const PngFields fields = PatternedPng(kPngIndexed, 8, 40, 30);
  const Bytes stream = ZlibStream(FilteredRows(fields));
  for (const size_t chunkBytes : {size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE(chunkBytes);
    const Bytes png = PngOfStream(fields, stream, chunkBytes);
    EXPECT_EQ(InOneGo(png, fields), PackedRows(fields));
  }
}

// A stream with a header of its own: 256-byte window (CINFO 0), CM 8, its check bits.
Bytes WithSmallWindow(Bytes stream) {
  stream[0] = 0x08;
  stream[1] = 0x1D;
  return stream;
}

TEST(PngImageData, WhateverLibpngWouldRemarkOnIsLeftToIt) {
  const PngFields fields = PatternedPng(kPngIndexed, 8, 40, 30);
  const Bytes rows = FilteredRows(fields);
  const Bytes stream = ZlibStream(rows);
  const Bytes good = PngOfStream(fields, stream);
  ASSERT_TRUE(InOneGo(good, fields));

  // Rows that repeat 301 bytes back, beyond a 256-byte window.
  PngFields repeated = fields;
  repeated.Width = 300;
  repeated.Height = 4;
  repeated.Samples.assign(4, std::vector<uint16_t>(300));
  for (uint32_t x = 0; x < 300; ++x)
    for (auto& row : repeated.Samples) row[x] = static_cast<uint16_t>(x * 7 % 19);
  const Bytes farMatches = ZlibStream(FilteredRows(repeated));

  auto flipped = [&](const char* chunk, size_t fromEnd) {
    Bytes png = good;
    const size_t start = *FindPngChunk(png, chunk);
    png[start + 12 + PngChunkLength(png, start) - fromEnd] ^= 0x01;
    return png;
  };
  Bytes badFilter = rows;
  badFilter[(rows.size() / fields.Height) * 3] = 5;
  Bytes trailing = stream;
  trailing.insert(trailing.end(), {0, 0, 0});
  Bytes noCheck = stream;
  noCheck.resize(stream.size() - 4);

  struct Case {
    const char* Name;
    PngFields Fields;
    Bytes Png;
    bool InOneGo;
  };
  const Case cases[] = {
      {"a chunk after the image data", fields, WithTextBeforeEnd(good), false},
      {"more rows in the stream than the picture has", fields, PngOfStream(fields, ZlibStream(rows, 100)), false},
      {"bytes after the stream", fields, PngOfStream(fields, trailing), false},
      {"a stream without its check value", fields, PngOfStream(fields, noCheck), false},
      {"a stream cut short", fields, PngOfStream(fields, Bytes(stream.begin(), stream.end() - 40)), false},
      {"a damaged stream", fields, PngOfStream(fields, Bytes(stream.begin(), stream.begin() + 2)), false},
      {"a filter type of 5", fields, PngOfStream(fields, ZlibStream(badFilter)), false},
      {"a small window", fields, PngOfStream(fields, WithSmallWindow(stream)), false},
      {"a small window, matches beyond it", repeated, PngOfStream(repeated, WithSmallWindow(farMatches)), false},
      {"an IDAT CRC", fields, flipped("IDAT", 1), false},
      {"an IEND CRC", fields, flipped("IEND", 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(InOneGo(c.Png, c.Fields).has_value(), c.InOneGo);
    EXPECT_EQ(LoadOutcome(c.Png), LoadOutcome(WithTextBeforeEnd(c.Png)));
  }
  // zlib, a row a call, refuses what libdeflate would take: distances beyond the window it holds.
  EXPECT_NE(LoadOutcome(PngOfStream(repeated, WithSmallWindow(farMatches))).find("too far back"), std::string::npos);
}

}  // namespace
}  // namespace vexlume::test
