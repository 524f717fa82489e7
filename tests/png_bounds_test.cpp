// What a PNG can make the decoder inflate and decode: the rows that are kept, worked out from the
// header before any row is decoded, and for a picture read to its end at most a MiB more. Files that
// would need more are refused as too large; reading stops where the kept rows are complete.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/indexed_image.h"
#include "io/failure.h"
#include "support/image_fixtures.h"
#include "support/png_streams.h"

namespace vexlume::test {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The kind of the failure, or "" when the picture loads.
std::string LoadKind(const Bytes& png, const DecodeLimits& limits = {}) {
  try {
    LoadPngBytes(png, limits);
  } catch (const Failure& failure) {
    return KindName(failure.Kind());
  }
  return "";
}

TEST(PngBounds, APictureReadToItsEndHoldsAtMostAMiBOfImageDataPastItsRows) {
  struct Case {
    const char* Name;
    bool Interlaced;
    uint64_t Surplus;  // zero bytes after the rows, in the same stream
    DecodeLimits Limits;
    std::string Kind;
  };
  const std::vector<Case> cases = {
      {"nothing past the rows", false, 0, {}, ""},
      {"a MiB past the rows", false, kMiB, {}, ""},
      {"a byte more", false, kMiB + 1, {}, "EPictureTooLarge"},
      {"interlaced, a MiB", true, kMiB, {}, ""},
      {"interlaced, a byte more", true, kMiB + 1, {}, "EPictureTooLarge"},
      {"as a colour map that keeps all its rows", false, kMiB + 1, {.KeepColumns = 5, .KeepRows = 256}, "EPictureTooLarge"},
      {"cropped, the rest is never read", false, 4 * kMiB, {.KeepRows = 20}, ""},
  };
  const PngFields picture = PatternedPng(kPngGrey, 8, 16, 24, Interlacing::None);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PngFields fields = picture;
    fields.Interlaced = c.Interlaced;
    const Bytes png = PngOfStream(fields, ZlibStream(FilteredRows(fields), c.Surplus));
    EXPECT_EQ(LoadKind(png, c.Limits), c.Kind);
    if (c.Kind.empty()) {
      EXPECT_EQ(KeptPixels(LoadPngBytes(png, c.Limits)), SamplesAsPixels(fields, c.Limits.KeepColumns, c.Limits.KeepRows));
    }
  }
  // The refusal names the file, after its own words.
  try {
    LoadPngBytes(PngOfStream(picture, ZlibStream(FilteredRows(picture), 2 * kMiB)));
    ADD_FAILURE() << "loaded";
  } catch (const Failure& failure) {
    // 24 rows of a filter byte and 16 samples, and the MiB past them.
    EXPECT_EQ(failure.Message(),
              "Image data too large to decode: \"picture.png\" (more than 1048984 bytes, where the rows need 408)");
  }
}

// Headers whose rows would take more than 24 MiB to decode are refused before their image data (here
// junk, which fails as EPngError once decoding starts) is looked at. A row takes its image data or its
// pixels unpacked to a byte each (four for truecolour), whichever is more.
TEST(PngBounds, WhatTheKeptRowsTakeIsWorkedOutFromTheHeader) {
  struct Case {
    const char* Name;
    int ColorType;
    int BitDepth;
    uint32_t Width;
    uint32_t Height;
    bool Interlaced;
    DecodeLimits Limits;
    std::string Kind;
  };
  const DecodeLimits map = {.KeepColumns = 5, .KeepRows = 256};
  const std::vector<Case> cases = {
      {"8-bit rows of 24 MiB", kPngGrey, 8, 98303, 256, false, {}, "EPngError"},
      {"a pixel more a row", kPngGrey, 8, 98304, 256, false, {}, "EPictureTooLarge"},
      {"a cropped picture, its kept rows", kPngGrey, 8, 98303, 100000, false, map, "EPngError"},
      {"1-bit rows count unpacked", kPngGrey, 1, 98304, 256, false, {}, "EPngError"},
      {"1-bit, a pixel more", kPngGrey, 1, 98305, 256, false, {}, "EPictureTooLarge"},
      {"16-bit RGBA counts its image data", kPngRgba, 16, 12287, 256, false, {}, "EPngError"},
      {"16-bit RGBA, a pixel more", kPngRgba, 16, 12288, 256, false, {}, "EPictureTooLarge"},
      // Cropped to 256 rows, an interlaced picture needs all of passes 0 to 5.
      {"interlaced and cropped", kPngGrey, 8, 4096, 12022, true, map, "EPngError"},
      {"interlaced and cropped, a row taller", kPngGrey, 8, 4096, 12023, true, map, "EPictureTooLarge"},
      {"not interlaced, that crop", kPngGrey, 8, 4096, 12023, false, map, "EPngError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PngFields fields;
    fields.Width = c.Width;
    fields.Height = c.Height;
    fields.ColorType = c.ColorType;
    fields.BitDepth = c.BitDepth;
    fields.Interlaced = c.Interlaced;
    EXPECT_EQ(LoadKind(PngOfStream(fields, {1, 2, 3, 4}), c.Limits), c.Kind);
  }
}

// Image data past what the kept pixels need fails as soon as anyone inflates it: a stored block of one
// byte, then a block of an invalid type.
const Bytes kTrap = {0x00, 0x01, 0x00, 0xFE, 0xFF, 'X', 0x07};

TEST(PngBounds, ReadingStopsWhereTheKeptRowsAreComplete) {
  struct Case {
    const char* Name;
    bool Interlaced;
    uint32_t KeepColumns;
    uint32_t KeepRows;
    PassRows ImageData;  // how far the file's image data goes before the trap
    bool Loads;
  };
  const std::vector<Case> cases = {
      {"rows in order", false, 5, 3, {0, 3}, true},
      {"a row short", false, 5, 3, {0, 2}, false},
      {"the first pixel: pass 0", true, 1, 1, {0, 1}, true},
      {"two of the first row: pass 5 has the second", true, 2, 1, {5, 1}, true},
      {"without that row of pass 5", true, 2, 1, {5, 0}, false},
      {"five of the first row", true, 5, 1, {5, 1}, true},
      {"one of the first two rows: pass 6", true, 1, 2, {6, 2}, true},
      {"256 of 300 rows", true, 5, 256, {6, 256}, true},
      {"without the last of them", true, 5, 256, {6, 255}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const PngFields fields = PatternedPng(kPngGrey, 8, 13, 300, c.Interlaced ? Interlacing::Adam7 : Interlacing::None);
    Bytes stream = ZlibStream(FilteredRows(fields, c.ImageData), 0, StreamEnd::Cut);
    stream.insert(stream.end(), kTrap.begin(), kTrap.end());
    const DecodeLimits limits = {.KeepColumns = c.KeepColumns, .KeepRows = c.KeepRows};
    const Bytes png = PngOfStream(fields, stream);
    ASSERT_EQ(LoadKind(png, limits), c.Loads ? "" : "EPngError");
    if (c.Loads) {
      EXPECT_EQ(KeptPixels(LoadPngBytes(png, limits)), SamplesAsPixels(fields, c.KeepColumns, c.KeepRows));
    }
  }
}

// libpng reads a few bytes at a time; they come through a read-ahead buffer.
TEST(PngBounds, AStreamInCountlessChunksDecodesAsInOne) {
  for (const Interlacing interlacing : {Interlacing::None, Interlacing::Adam7}) {
    SCOPED_TRACE(interlacing == Interlacing::Adam7 ? "interlaced" : "not interlaced");
    const PngFields fields = PatternedPng(kPngRgba, 8, 37, 29, interlacing);
    const Bytes stream = ZlibStream(FilteredRows(fields));
    const PixelRows whole = KeptPixels(LoadPngBytes(PngOfStream(fields, stream)));
    EXPECT_EQ(KeptPixels(LoadPngBytes(PngOfStream(fields, stream, 1))), whole);
    EXPECT_EQ(KeptPixels(LoadPngBytes(PngOfStream(fields, stream, 4095))), whole);
  }
}

}  // namespace
}  // namespace vexlume::test
