/*
 * Builds BMP pictures for tests, valid ones with known pixels and files that a reader has to
 * reject. Pictures start as BmpFields, a plain description of header, palette and pixel data, and
 * BuildBmp turns that into file bytes. The RLE pictures come either from streams written out by
 * hand or from a small encoder that works row by row. The invalid files start mostly from a valid
 * picture, damaged in its fields before BuildBmp or in its bytes afterwards, so the reader has
 * little else to object to.
 */
#include "support/bmp_pictures.h"

#include <cstdint>
#include <utility>

namespace vexlume::test {

BmpFields UncompressedBmp(const PixelRows& rows, int bits, RowOrder order) {
  BmpFields fields;
  // The first row gives the width for the whole picture, so `rows` must hold at least one row and
  // the rows must be equally long.
  fields.Width = static_cast<int32_t>(rows[0].size());
  // A BMP marks top-down storage by a negative height: two rows stored top down give -2.
  fields.Height = static_cast<int32_t>(rows.size()) * (order == RowOrder::TopDown ? -1 : 1);
  fields.Bits = static_cast<uint16_t>(bits);
  // Seven entries cover the pixel values 0 to 6, enough for the 3 × 2 picture in InvalidBitmaps,
  // whose values run from 1 to 6.
  fields.Palette = DistinctPalette(bits == 4 ? 16 : 7);
  fields.PixelData = StoredRows(rows, bits, order);
  return fields;
}

BmpFields RleBmp(int bits, int32_t width, int32_t height, Bytes stream) {
  BmpFields fields;
  fields.Width = width;
  fields.Height = height;
  fields.Bits = static_cast<uint16_t>(bits);
  fields.Compression = bits == 8 ? kBmpRle8 : kBmpRle4;
  fields.Palette = DistinctPalette(16);
  fields.PixelData = std::move(stream);
  return fields;
}

BmpFields Rle8Picture() {
  return RleBmp(8, 4, 5,
                {0, 4, 1, 2, 3, 4, 0, 0,        // bottom row: absolute run of 4, end of line
                 1, 7, 0, 3, 1, 2, 3, 0, 0, 0,  // encoded run, absolute run of 3 and its padding
                 1, 5, 0, 0,                    // a row left short
                 1, 6, 0, 2, 2, 1,              // delta: 2 right, 1 up, to (3, top row)
                 1, 9, 0, 1});                  // end of picture
}

// Rows from the top, so the stream's first row is the last one here. Pixels that the stream skips,
// by an early end of line, the delta or the early end of picture, are expected as 0.
PixelRows Rle8Pixels() { return {{0, 0, 0, 9}, {6, 0, 0, 0}, {5, 0, 0, 0}, {7, 1, 2, 3}, {1, 2, 3, 4}}; }

// Pixels sit high nibble first: 0x34, 0x56, 0x70 are 3, 4, 5, 6, 7 and an unused nibble. In the
// last part, one pixel 13 leaves x at 1, and the delta of 3 right and 1 up leads to x = 4 in the
// top row, where 14 is written.
BmpFields Rle4Picture() {
  return RleBmp(4, 5, 5,
                {5, 0x12, 0, 0,                         // encoded run alternating 1, 2
                 0, 5, 0x34, 0x56, 0x70, 0, 0, 0,       // absolute 5 + padding
                 0, 3, 0x89, 0xA0, 2, 0xBC, 0, 0,       // absolute 3 without padding, encoded 2
                 1, 0xD0, 0, 2, 3, 1, 1, 0xE0, 0, 1});  // delta to (4, top row), end of picture
}

PixelRows Rle4Pixels() { return {{0, 0, 0, 0, 14}, {13, 0, 0, 0, 0}, {8, 9, 10, 11, 12}, {3, 4, 5, 6, 7}, {1, 2, 1, 2, 1}}; }

namespace {

// Appends an absolute run of the pixels, packed to `bits`, padded to an even number of bytes.
void AppendAbsoluteRun(Bytes& stream, const uint8_t* pixels, size_t count, int bits) {
  // The count is one byte and must be 3 to 255: after a zero byte, 0, 1 and 2 mean end of line,
  // end of picture and delta.
  stream.insert(stream.end(), {0, static_cast<uint8_t>(count)});
  Bytes packed;
  for (size_t i = 0; i < count; ++i) {
    // With 4 bits an even pixel opens a byte in its high nibble and the odd one after it fills the
    // low nibble: 3, 4, 5 become 0x34, 0x50. Values must be below 16.
    if (bits == 8 || i % 2 == 0)
      packed.push_back(bits == 8 ? pixels[i] : static_cast<uint8_t>(pixels[i] << 4));
    else
      packed.back() |= pixels[i];
  }
  // What follows a run starts at an even offset; without the padding a reader would take the next
  // pair one byte too late.
  if (packed.size() % 2 != 0) packed.push_back(0);
  stream.insert(stream.end(), packed.begin(), packed.end());
}

// Encodes one row without its end of line, which the caller adds. For 8 bits, {5, 5, 1, 2, 3}
// becomes 2, 5 for the repeat and then 0, 3, 1, 2, 3, 0 for the absolute run with its padding.
Bytes RleRow(const Bytes& row, int bits) {
  constexpr size_t kLongestRun = 255;
  Bytes stream;
  // Length of the run of equal pixels from `at`, at least 1. The cap is what a count byte holds,
  // so 300 equal pixels become runs of 255 and 45.
  const auto repeats = [&](size_t at) {
    size_t n = 1;
    while (at + n < row.size() && row[at + n] == row[at] && n < kLongestRun) ++n;
    return n;
  };
  for (size_t x = 0; x < row.size();) {
    const size_t run = repeats(x);
    if (run >= 2) {
      // An encoded RLE4 run alternates between the two nibbles, so a single colour has to stand in
      // both.
      const uint8_t value = bits == 8 ? row[x] : static_cast<uint8_t>(row[x] << 4 | row[x]);
      stream.insert(stream.end(), {static_cast<uint8_t>(run), value});
      x += run;
      continue;
    }
    // The stretch stops before the next pair of equal pixels, which the following pass then stores
    // as an encoded run.
    size_t changing = 1;
    while (x + changing < row.size() && changing < kLongestRun && repeats(x + changing) < 2) ++changing;
    if (changing >= 3) {
      AppendAbsoluteRun(stream, row.data() + x, changing, bits);
    } else {
      // One or two pixels cannot be an absolute run, as those counts are escape codes, so each
      // becomes an encoded run of length 1.
      for (size_t i = 0; i < changing; ++i) {
        const uint8_t value = row[x + i];
        stream.insert(stream.end(), {1, bits == 8 ? value : static_cast<uint8_t>(value << 4)});
      }
    }
    x += changing;
  }
  return stream;
}

// Takes the fields by value, so a change touches only this copy and the same base picture serves
// many table entries.
template <typename Change>
Bytes With(BmpFields fields, Change change) {
  change(fields);
  return BuildBmp(fields);
}

// Overwrites four bytes of a finished file, lowest byte first as BMP stores its numbers. The
// caller keeps `at + 3` inside the file.
Bytes Patched32(Bytes bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

}  // namespace

BmpFields RleEncodedBmp(const PixelRows& rowsFromTop, int bits, const std::vector<PaletteEntry>& palette) {
  Bytes stream;
  // Counts down because RLE rows are stored from the bottom; testing before the decrement lets the
  // unsigned index stop after row 0.
  for (size_t i = rowsFromTop.size(); i-- > 0;) {
    const Bytes row = RleRow(rowsFromTop[i], bits);
    stream.insert(stream.end(), row.begin(), row.end());
    stream.insert(stream.end(), {0, 0});
  }
  stream.insert(stream.end(), {0, 1});
  BmpFields fields = RleBmp(bits, static_cast<int32_t>(rowsFromTop[0].size()), static_cast<int32_t>(rowsFromTop.size()),
                            std::move(stream));
  fields.Palette = palette;
  return fields;
}

std::vector<NamedBitmap> InvalidBitmaps() {
  constexpr size_t kPixelOffsetField = 10;
  // Offsets count from the start of the file: the file header takes 14 bytes, and the colour count
  // lies 32 bytes into the info header.
  constexpr size_t kColoursUsedField = 14 + 32;
  // 3 × 2 pixels of 8 bits: odd width, so every stored row has a padding byte.
  const BmpFields plain = UncompressedBmp({{1, 2, 3}, {4, 5, 6}}, 8);
  const Bytes good = BuildBmp(plain);
  Bytes badSignature = good;
  badSignature[1] = 'A';
  Bytes paletteCut = With(plain, [](BmpFields& f) { f.Palette = DistinctPalette(256); });
  // Keeps both headers and 100 of the 256 palette entries, at 4 bytes each.
  paletteCut.resize(14 + 40 + 4 * 100);
  Bytes pixelsCut = good;
  pixelsCut.resize(good.size() - 1);
  Bytes offsetPastTheEnd = good;
  offsetPastTheEnd[11] = 0x10;  // 4096 and more
  Bytes infoHeaderCut = good;
  // Leaves the 14-byte file header and the first 16 bytes of the info header.
  infoHeaderCut.resize(30);
  const auto size = [](int32_t width, int32_t height) {
    // Captures by value, because the returned lambda runs after `size` has returned and its
    // parameters are gone.
    return [=](BmpFields& f) { f.Width = width, f.Height = height; };
  };
  const auto stream = [](Bytes data) { return [=](BmpFields& f) { f.PixelData = data; }; };

  // The RLE entries overstep by little. With width 4, a run of 5 is one pixel too long; with 5
  // rows, five ends of line lead to row 5, one above the top row 4.
  return {
      {"bad signature", badSignature},
      {"empty file", {}},
      {"file header only", Bytes(badSignature.begin(), badSignature.begin() + 14)},
      {"info header cut", infoHeaderCut},
      {"header size 66", With(plain, [](BmpFields& f) { f.HeaderSize = 66; })},
      {"header size 8", With(plain, [](BmpFields& f) { f.HeaderSize = 8; })},
      {"planes 2", With(plain, [](BmpFields& f) { f.Planes = 2; })},
      {"bits 30000", With(plain, [](BmpFields& f) { f.Bits = 30000; })},
      {"bits 0", With(plain, [](BmpFields& f) { f.Bits = 0; })},
      {"bits 3", With(plain, [](BmpFields& f) { f.Bits = 3; })},
      {"negative width", With(plain, size(-3, 2))},
      {"width INT32_MIN", With(plain, size(INT32_MIN, 2))},
      {"height INT32_MIN", With(plain, size(3, INT32_MIN))},
      // Rows that cannot be in the file, however their size is worked out.
      {"width INT32_MAX", With(plain, size(INT32_MAX, 2))},
      {"height INT32_MAX", With(plain, size(3, INT32_MAX))},
      {"width and height INT32_MAX", With(plain, size(INT32_MAX, INT32_MAX))},
      {"top down, INT32_MAX rows", With(plain, size(1, -INT32_MAX))},
      {"more colours than 8 bits allow", With(plain, [](BmpFields& f) { f.ColoursUsed = 257; })},
      {"2^31 - 1 colours", Patched32(good, kColoursUsedField, 0x7FFFFFFF)},
      {"RLE8 with 4 bits", With(plain, [](BmpFields& f) { f.Compression = kBmpRle8, f.Bits = 4; })},
      {"bit fields with 8 bits", With(plain, [](BmpFields& f) { f.Compression = kBmpBitFields; })},
      {"JPEG compression", With(plain, [](BmpFields& f) { f.Compression = 4; })},
      {"OS/2 2.x Huffman", With(plain, [](BmpFields& f) {
         // In the 64-byte OS/2 2.x header compression 3 means Huffman, not bit fields. The 16
         // bytes are what 3 × 2 pixels of 16 bits need: 6 bytes a row, padded to 8, twice.
         f.HeaderSize = 64, f.Bits = 16, f.Compression = kBmpBitFields, f.PixelData.resize(16);
       })},
      {"palette past the end of the file", paletteCut},
      {"pixel data past the end of the file", pixelsCut},
      {"pixel offset past the end of the file", offsetPastTheEnd},
      {"pixel offset 2^32 - 1", Patched32(good, kPixelOffsetField, 0xFFFFFFFF)},
      {"pixel offset leaving too few bytes",
       Patched32(good, kPixelOffsetField, static_cast<uint32_t>(good.size() - plain.PixelData.size() + 1))},
      {"RLE top down", With(Rle8Picture(), [](BmpFields& f) { f.Height = -f.Height; })},
      {"RLE stream without end of picture",
       With(Rle8Picture(), [](BmpFields& f) { f.PixelData.erase(f.PixelData.end() - 2, f.PixelData.end()); })},
      {"RLE stream of one run and no end", With(Rle8Picture(), stream({4, 1}))},
      {"RLE8 encoded run past the right edge", With(Rle8Picture(), stream({5, 1, 0, 1}))},
      {"RLE8 absolute run past the right edge", With(Rle8Picture(), stream({2, 1, 0, 3, 1, 2, 3, 0, 0, 1}))},
      {"RLE8 absolute run past the right edge, without its pixels", With(Rle8Picture(), stream({0, 45, 0, 1}))},
      {"RLE4 encoded run past the right edge", With(Rle4Picture(), stream({6, 0x11, 0, 1}))},
      {"RLE4 absolute run past the right edge", With(Rle4Picture(), stream({1, 0x10, 0, 5, 1, 2, 3, 0, 0, 1}))},
      {"RLE delta past the right edge", With(Rle8Picture(), stream({1, 1, 0, 2, 4, 0, 0, 1}))},
      {"RLE delta above the top", With(Rle8Picture(), stream({0, 2, 0, 5, 0, 1}))},
      {"RLE8 run above the top", With(Rle8Picture(), stream({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1}))},
      {"RLE4 run above the top", With(Rle4Picture(), stream({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x11, 0, 1}))},
  };
}

}  // namespace vexlume::test
