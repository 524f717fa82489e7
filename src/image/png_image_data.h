// A PNG's image data decoded in one go: its IDAT chunks gathered, inflated in one call and unfiltered
// in place. libpng inflates one row a call, and zlib's slower loop then does half of every row; one
// call of libdeflate costs a third as much.
//
// Only a file that libpng would decode to the same rows without a word of warning is taken: one zlib
// stream with a 32 KiB window (encoders use smaller ones only for small pictures), every chunk's CRC
// right, exactly the rows' bytes, no data after the stream, valid filter types, and an empty IEND
// straight after the last IDAT. Anything else is left to libpng, which then reads the file as it
// always has, with its own messages for whatever is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vexlume {

class ReadableFile;
struct PngHeader;

// The stored rows of a picture without interlacing.
struct PngRowLayout {
  uint32_t Height = 0;
  size_t RowBytes = 0;     // packed samples of one row, without its filter byte
  unsigned PixelBytes = 1;  // bytes of one pixel, at least 1: how far back the filters look
};

// The rows, each `rows.rowBytes` long and one after the other, from the file whose first IDAT chunk
// (its length field) starts at `firstChunk`; nothing when libpng must read the file instead.
// Throws only for a failed allocation or a failure of the file.
std::optional<std::vector<uint8_t>> ReadStoredRows(ReadableFile& file, uint64_t firstChunk, const PngRowLayout& rows);

// The values of an indexed or grey picture without interlacing read whole, as libpng's one-byte rows
// give them (a 16-bit sample by its high byte), the first `keptWidth` of every row; nothing when
// libpng must read the picture.
std::optional<std::vector<uint8_t>> ReadValuesInOneGo(ReadableFile& file, uint64_t firstChunk, const PngHeader& header,
                                                      uint32_t keptWidth);

// Undoes the five filters of the format in place: `data` holds rows.height rows of a filter byte and
// rows.rowBytes bytes, and afterwards the first rows.height × rows.rowBytes bytes are the rows
// without their filter bytes. False, with `data` half done, for a filter type over 4.
bool UnfilterRows(uint8_t* data, const PngRowLayout& rows);

}  // namespace vexlume
