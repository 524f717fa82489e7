// PNG files put together from their image data, for the tests of what the decoder inflates: the
// filtered rows as libpng inflates them, zlib streams of them with more after, and the file around a
// stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "support/image_fixtures.h"

namespace vexlume::test {

// Where image data stops: after the rows above picture row `rows` of pass `pass` (0 to 6; 0 without
// interlacing).
struct PassRows {
  int pass = 6;
  uint32_t rows = 0;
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

}  // namespace vexlume::test
