// libpng behind the project's own types: png_library.cpp is the one file that sees libpng. It holds
// every libpng call, each run under its own setjmp, and libpng's callbacks: the reading and writing
// of the file's bytes, the errors and the memory.
//
// Every call here that fails throws, as the failure was met: a failure of our own inside a callback
// (the file's, or the input's refusal of what it read) comes out unchanged once libpng has given up;
// a failed allocation is EOutOfMemory "Out of memory", whatever words libpng finds for it; anything
// else is EPngError with libpng's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "color/palette.h"
#include "image/indexed_image.h"

namespace vexlume {

class WritableFile;

// Where libpng and zlib take their memory from while a picture is read: the system's heap, or in tests
// one that runs out.
class PngMemory {
 public:
  virtual ~PngMemory() = default;
  // A block of `size` bytes, or nullptr when there is no memory for it.
  virtual void* Allocate(size_t size) noexcept;
  virtual void Release(void* block) noexcept;
};

// The colour types of a PNG header, numbered as the file format numbers them.
enum class PngColorType { Grey = 0, Rgb = 2, Indexed = 3, GreyAlpha = 4, Rgba = 6 };

enum class PngInterlacing { None, Adam7 };

// A PNG's header, and its palette, as libpng has read them.
struct PngHeader {
  uint32_t Width = 0;
  uint32_t Height = 0;
  PngColorType ColorType = PngColorType::Grey;
  int BitDepth = 0;
  PngInterlacing Interlacing = PngInterlacing::None;
  // The PLTE chunk's colours (flags 0); empty without one.
  std::vector<PaletteEntry> Palette;
};

// What libpng turns each pixel into, 16-bit samples by their high byte but for AnyToRgba.
enum class PngDecodedPixels {
  // One byte: the pixel value of an indexed picture, the sample of a grey one.
  OneByte,
  // Red, green, blue and alpha, a byte each; alpha from tRNS, or 255. For truecolour pictures only.
  Rgba,
  // The same for a picture of any colour type: palette entries and grey levels become their colours;
  // a 16-bit picture's samples are kept whole, two bytes each, the high one first.
  AnyToRgba,
};

// The decoded rows, as libpng gives them once transformed.
struct PngRowFormat {
  int BitDepth = 0;
  unsigned Channels = 0;
  size_t RowBytes = 0;
};

// What libpng may allocate for one chunk other than the image data, and the longest IDAT chunk it is
// sure to take: far more than the chunks used here need, far less than a file may claim.
constexpr size_t kPngMaxChunkBytes = size_t{8} << 20;

// Which bytes of the file libpng asks for.
enum class PngFilePart { ImageData, Other };

// libpng asks for the contents of IDAT chunks at most this many bytes at a time, so that what it holds
// but has not yet inflated is never more than this.
constexpr size_t kPngImageDataPieceBytes = 500;

// Where a PngDecoder takes the file's bytes from, in order from the start.
class PngInput {
 public:
  virtual ~PngInput() = default;
  // Copies the next `count` bytes to `data`; false when the file ends before them. `part` says whether
  // they are the contents of an IDAT chunk. What this throws comes out of the decoder's call that
  // asked for the bytes.
  virtual bool Read(uint8_t* data, size_t count, PngFilePart part) = 0;
};

// Which ancillary chunks a decoder reads: none that change nothing for an indexed picture, or besides
// those the colour and orientation chunks (iCCP, sRGB, gAMA, cHRM, eXIf) that a photograph's reader uses.
enum class PngChunks { PictureOnly, WithColour };

// What the colour and orientation chunks before the image data say; each empty or false without its chunk.
struct PngColourFacts {
  std::vector<uint8_t> Profile;  // iCCP, inflated
  // libpng's words for an iCCP chunk it refused (one that is damaged or does not fit the picture).
  std::string ProfileProblem;
  bool Srgb = false;
  uint32_t Gamma = 0;  // gAMA × 100000
  bool ChromaticitiesGiven = false;
  uint32_t Chromaticities[8] = {};  // cHRM: white, red, green, blue x and y × 100000
  std::vector<uint8_t> Exif;
};

struct PngReadHandles;
struct PngWriteHandles;

// One PNG file read with libpng, which is limited to pictures of at most a million pixels a side
// and skips the ancillary chunks that change nothing here unread.
class PngDecoder {
 public:
  // libpng's memory, and zlib's inside it, comes from `memory`; `input` and `memory` outlive the decoder.
  PngDecoder(PngInput& input, PngMemory& memory, PngChunks chunks = PngChunks::PictureOnly);
  ~PngDecoder();
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  // Reads the chunks before the image data.
  PngHeader ReadHeader();
  // After ReadHeader: whether a tRNS chunk makes some pixels transparent.
  bool HasTransparency() const;
  // After ReadHeader, of a decoder WithColour.
  PngColourFacts ColourFacts() const;
  // After ReadHeader: sets how the rows come out, one row a call, each pass of an interlaced picture
  // in turn over its rows.
  PngRowFormat SetTransforms(PngDecodedPixels pixels);
  // The next row, into `row` of the format's rowBytes.
  void ReadRow(uint8_t* row);
  // Reads the rest of the file after the last row, checking its chunks.
  void ReadEnd();

 private:
  std::unique_ptr<PngReadHandles> Handles_;
};

// One PNG file written with libpng: 8 bits per pixel, indexed, not interlaced, with a PLTE of a whole
// 256-entry palette, so that every pixel keeps its colour number.
class PngEncoder {
 public:
  // Every byte goes to `file` as libpng hands it over; `file` outlives the encoder.
  explicit PngEncoder(WritableFile& file);
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // libpng refuses a width or height of 0, or of over a million.
  void WriteHeader(uint32_t width, uint32_t height, const Palette& palette);
  // The header's width of colour numbers; rows from the top.
  void WriteRow(const uint8_t* row);
  void WriteEnd();

 private:
  std::unique_ptr<PngWriteHandles> Handles_;
};

}  // namespace vexlume
