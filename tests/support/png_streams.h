// PNG files put together from their image data, for the tests of what the decoder inflates: the
// filtered rows as libpng inflates them, zlib streams of them with more after, and the file around a
// stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "support/image_fixtures.h"

namespace vexlume::test {

// Where image data stops: after the rows above picture row `rows` of pass `pass` (0 to 6; 0 without
// interlacing).
struct PassRows {
  int Pass = 6;
  uint32_t Rows = 0;
};

// The image data of the picture as libpng inflates it: for each row of each pass (one pass without
// interlacing) a filter byte 0 and the row's packed samples; with `upTo`, only as far as that.
Bytes FilteredRows(const PngFields& fields, std::optional<PassRows> upTo = std::nullopt);

enum class StreamEnd {
  Finished,  // the stream ends, with its check value
  Cut,       // the stream stops after a full flush, so that whatever follows is read as more of it
};

// A zlib stream of `data` followed by `zeros` zero bytes.
Bytes ZlibStream(const Bytes& data, uint64_t zeros = 0, StreamEnd end = StreamEnd::Finished);

// The PNG file of the header and palette of `fields` (its samples are not used) with `stream` as its
// image data, in IDAT chunks of at most `chunkBytes` bytes.
Bytes PngOfStream(const PngFields& fields, const Bytes& stream, size_t chunkBytes = size_t{1} << 20);

// The contents of the file's IDAT chunks, one after the other.
Bytes ImageDataOf(const Bytes& png);

// The file with a tEXt chunk before its IEND, which makes the decoder leave the file to libpng, row by
// row; the file unchanged when it has no IEND.
Bytes WithTextBeforeEnd(const Bytes& png);

// The file's chunks before its first IDAT, its image data inflated and deflated again with a 32 KiB
// window in one IDAT chunk, and an IEND; nothing when the image data does not inflate to its end.
std::optional<Bytes> WithImageDataDeflatedAgain(const Bytes& png);

// What loading the file gives, as text to compare: the kept pixels and palette, or the failure.
std::string LoadOutcome(const Bytes& png, const DecodeLimits& limits = {});

}  // namespace vexlume::test
