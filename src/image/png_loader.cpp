// The PNG decoder, on libpng through png_library.h.
//
// Every PNG gives 8 bits per pixel. Indexed pictures keep their pixel values and palette; greyscale
// pictures without alpha keep their sample values (16-bit ones the high byte) with a palette of their
// grey levels; truecolour pictures (RGB, grey with alpha, RGBA) are drawn over white, 16-bit samples by
// their high byte, and then indexed or kept as colours (TrueColorPixels).
//
// An indexed or grey picture read whole has its image data decoded in one go when libpng would take it
// without a word (png_image_data.h); libpng reads every other one, row by row.
//
// Decoding stops where the kept rows are complete. What libpng inflates for them is known from the
// header, and a picture that would need too much is refused before any row is decoded. A picture read
// to its end, so that libpng checks the chunks after its rows, may hold little image data beyond them:
// an InflateMeter counts it, if libpng asks for image data once the rows are complete (MeteredInput).
#include "image/png_loader.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "color/palette.h"
#include "image/decode_bounds.h"
#include "image/png_image_data.h"
#include "image/png_library.h"
#include "image/png_read_plan.h"
#include "image/png_stream.h"
#include "image/true_color.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

// One decoded row: twice what a row of libpng's widest picture (a million pixels) takes as RGBA.
constexpr size_t kMaxRowBytes = size_t{8} << 20;
// What the kept rows may take decoded, as image data or as unpacked pixels, whichever is more: 24 times
// what the largest picture a run converts takes (519 x 256 pixels of 16-bit RGBA, 1 MiB), room for
// colour maps far wider or taller than the 5 x 256 pixels used, and no file makes the decoder work long.
// The kept pixels, and an interlaced picture's kept rows held whole, are never more than that (or one
// row of kMaxRowBytes).
constexpr uint64_t kMaxDecodedBytes = uint64_t{24} << 20;
// The decoded bytes cover the kept pixels (colours of four bytes, values of one), so this bound is the
// one a PNG meets first.
static_assert(kMaxDecodedBytes <= kMaxKeptPixelBytes);
// Image data past the rows of a picture read to its end, which libpng inflates and passes over: an
// encoder leaves a few bytes there at most; this is as much again as the largest picture converted.
constexpr uint64_t kMaxSurplusImageDataBytes = uint64_t{1} << 20;

// A deflate stream gives at most 1032 bytes for each of its bytes (a match of 258 in two bits).
constexpr uint64_t kMaxInflatedPerByte = 1032;
// What zlib may have taken into its bit buffer and not yet decoded.
constexpr uint64_t kZlibHeldBytes = 8;
// Image data that libpng may be given for its last row without a count.
constexpr uint64_t kUncountedLastRowBytes = 500;
// What libpng holds but has not inflated when it starts on the last row, and what it is then given
// without a count, inflate to less than the surplus allowed.
static_assert((kPngImageDataPieceBytes + kZlibHeldBytes + kUncountedLastRowBytes) * kMaxInflatedPerByte <=
              kMaxSurplusImageDataBytes);

// The file as libpng reads it, and for a picture read to its end its image data counted.
//
// Up to its last row libpng inflates only what the rows need. With the last row it inflates the rest
// of the stream, and that is what must be bounded. What it holds then and a little more inflate to less
// than the bound (see above); only if it asks for more is the image data counted: an InflateMeter
// inflates what libpng was given so far, and from there on each piece before libpng gets it. The image
// data of an ordinary file is so inflated once.
class MeteredInput final : public PngInput {
 public:
  explicit MeteredInput(ReadableFile& file) : File_(file), Source_(file) {}

  // From here on the image data is watched, and refused once it inflates to more than its rows need
  // (`rowDataBytes`) and kMaxSurplusImageDataBytes. zlib's memory comes from `memory`.
  void MeterImageData(PngMemory& memory, uint64_t rowDataBytes) {
    Memory_ = &memory;
    RowDataBytes_ = rowDataBytes;
    ImageDataLimit_ = rowDataBytes + kMaxSurplusImageDataBytes;
  }

  // How far libpng has read: after ReadHeader, the start of the first IDAT chunk's data (its length
  // and type read).
  uint64_t Offset() const { return Offset_; }

  // Says that libpng is about to read its last row.
  void LastRowNext() { LastRow_ = true; }

  bool Read(uint8_t* data, size_t count, PngFilePart part) override {
    const uint64_t offset = Offset_;
    if (!Source_.Read(data, count)) return false;
    Offset_ += count;
    if (Memory_ == nullptr || part != PngFilePart::ImageData) return true;
    if (!Meter_) {
      if (LastRow_) LastRowBytes_ += count;
      Remember(offset, count);
      if (LastRowBytes_ <= kUncountedLastRowBytes) return true;
      StartMeter();
      return true;
    }
    Meter_->Take(data, count, ImageDataLimit_);
    CheckImageDataBytes(Meter_->Inflated(), ImageDataLimit_, RowDataBytes_);
    return true;
  }

 private:
  struct Span {
    uint64_t Offset;
    uint64_t Count;
  };

  // Pieces of one chunk follow each other in the file and are kept as one span.
  void Remember(uint64_t offset, size_t count) {
    if (!Given_.empty() && Given_.back().Offset + Given_.back().Count == offset)
      Given_.back().Count += count;
    else
      Given_.push_back({offset, count});
  }

  // Counts the image data that libpng has been given.
  void StartMeter() {
    Meter_ = std::make_unique<InflateMeter>(*Memory_);
    std::vector<uint8_t> piece(kReplayBytes);
    for (const Span& span : Given_) {
      for (uint64_t done = 0; done < span.Count;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(kReplayBytes, span.Count - done));
        if (File_.ReadAt(span.Offset + done, piece.data(), count) != count)
          throw Failure(FailureKind::InOutError, "The file changed while it was read");
        Meter_->Take(piece.data(), count, ImageDataLimit_);
        CheckImageDataBytes(Meter_->Inflated(), ImageDataLimit_, RowDataBytes_);
        done += count;
      }
    }
    Given_.clear();
  }

  static constexpr size_t kReplayBytes = 32768;
  ReadableFile& File_;
  PngByteSource Source_;
  uint64_t Offset_ = 0;
  PngMemory* Memory_ = nullptr;
  std::vector<Span> Given_;
  bool LastRow_ = false;
  uint64_t LastRowBytes_ = 0;
  std::unique_ptr<InflateMeter> Meter_;
  uint64_t RowDataBytes_ = 0;
  uint64_t ImageDataLimit_ = 0;
};

enum class PictureKind { Indexed, Grey, TrueColor };

PictureKind KindOf(PngColorType colorType) {
  if (colorType == PngColorType::Indexed) return PictureKind::Indexed;
  if (colorType == PngColorType::Grey) return PictureKind::Grey;
  return PictureKind::TrueColor;
}

std::vector<PaletteEntry> GreyLevels(int bitDepth) {
  const unsigned levels = 1u << std::min(bitDepth, 8);
  std::vector<PaletteEntry> palette(levels);
  for (unsigned k = 0; k < levels; ++k) {
    const auto grey = static_cast<uint8_t>(k * 255 / (levels - 1));
    palette[k] = PaletteEntry{grey, grey, grey, 0};
  }
  return palette;
}

// The palette as the header gives it. A truecolour picture's palette comes from its pixels, so here it
// is what a picture that keeps no pixels shows: the default palette, or none for own colours.
std::vector<PaletteEntry> HeaderPalette(const PngHeader& header, PictureKind kind, TrueColorPixels trueColor) {
  std::vector<PaletteEntry> palette;
  if (kind == PictureKind::Indexed) {
    palette = header.Palette;
  } else if (kind == PictureKind::Grey) {
    palette = GreyLevels(header.BitDepth);
  } else if (trueColor == TrueColorPixels::Indexed) {
    for (const ColorValue color : DefaultPalette)
      palette.push_back(PaletteEntry{static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                                     static_cast<uint8_t>(color >> 16), 0});
  }
  return palette;
}

// The decoded rows, after the transformations.
struct RowLayout {
  uint32_t Height = 0;
  size_t RowBytes = 0;
  bool Interlaced = false;
};

RowLayout CheckedLayout(const PngHeader& header, const PngRowFormat& format, PictureKind kind) {
  RowLayout layout;
  layout.Height = header.Height;
  layout.RowBytes = format.RowBytes;
  layout.Interlaced = header.Interlacing == PngInterlacing::Adam7;

  const size_t channels = kind == PictureKind::TrueColor ? 4 : 1;
  if (format.BitDepth != 8 || format.Channels != channels || layout.RowBytes < header.Width * channels)
    throw Failure(FailureKind::PngError, "Unexpected pixel layout after transformation");
  CheckRowBytes(header.Width, layout.RowBytes, kMaxRowBytes);
  return layout;
}

// --- Decoding. ---

// The kept pixels, rows from the top: values of an indexed or grey picture, colours of a truecolour one.
struct KeptPixels {
  std::vector<uint8_t> Values;
  std::vector<ColorValue> Colors;
};

ColorValue OverWhite(unsigned channel, unsigned alpha) { return (channel * alpha + 255 * (255 - alpha) + 127) / 255; }

// Keeps the first `count` pixels of a decoded row at pixel number `at`.
void KeepRow(PictureKind kind, const uint8_t* row, uint32_t count, KeptPixels& kept, size_t at) {
  if (kind != PictureKind::TrueColor) {
    std::copy_n(row, count, kept.Values.begin() + static_cast<std::ptrdiff_t>(at));
    return;
  }
  for (uint32_t x = 0; x < count; ++x, row += 4) {
    const unsigned alpha = row[3];
    kept.Colors[at + x] = OverWhite(row[0], alpha) | OverWhite(row[1], alpha) << 8 | OverWhite(row[2], alpha) << 16;
  }
}

KeptPixels DecodeRows(PngDecoder& decoder, MeteredInput& input, PictureKind kind, const ReadPlan& plan,
                      const RowLayout& layout) {
  const uint32_t keptWidth = plan.KeptWidth;
  const uint32_t keptHeight = plan.KeptHeight;
  KeptPixels kept;
  if (kind == PictureKind::TrueColor)
    kept.Colors.resize(size_t{keptWidth} * keptHeight);
  else
    kept.Values.resize(size_t{keptWidth} * keptHeight);
  std::vector<uint8_t> scratch(layout.RowBytes);
  std::vector<uint8_t> wholeRows(layout.Interlaced ? layout.RowBytes * keptHeight : 0);
  for (int pass = 0; pass <= plan.LastPass; ++pass) {
    const uint32_t rows = pass == plan.LastPass ? plan.LastPassRows : layout.Height;
    for (uint32_t y = 0; y < rows; ++y) {
      const bool keptRow = y < keptHeight;
      uint8_t* row = layout.Interlaced && keptRow ? wholeRows.data() + y * layout.RowBytes : scratch.data();
      if (pass == plan.LastPass && y + 1 == rows) input.LastRowNext();
      decoder.ReadRow(row);
      if (!layout.Interlaced && keptRow) KeepRow(kind, row, keptWidth, kept, size_t{y} * keptWidth);
    }
  }
  if (layout.Interlaced) {
    for (uint32_t y = 0; y < keptHeight; ++y)
      KeepRow(kind, wholeRows.data() + y * layout.RowBytes, keptWidth, kept, size_t{y} * keptWidth);
  }
  return kept;
}

IndexedImage DecodePng(ReadableFile& file, const DecodeLimits& limits, PngMemory& memory) {
  // The input outlives the decoder, which reads through it.
  MeteredInput input(file);
  PngDecoder decoder(input, memory);
  const PngHeader header = decoder.ReadHeader();
  const uint32_t width = header.Width;
  const uint32_t height = header.Height;
  const PictureKind kind = KindOf(header.ColorType);
  std::vector<PaletteEntry> palette = HeaderPalette(header, kind, limits.TrueColor);
  if (width > limits.MaxWidth || height > limits.MaxHeight) return IndexedImage::HeaderOnly(width, height, 8, palette);

  const PngGeometry geometry = {.Width = width,
                                .Height = height,
                                .BitsPerPixel = PngBitsPerPixel(static_cast<int>(header.ColorType), header.BitDepth),
                                .Interlaced = header.Interlacing == PngInterlacing::Adam7,
                                .UnpackedBytes = kind == PictureKind::TrueColor ? 4u : 1u};
  const ReadPlan plan = PlanRead(geometry, limits.KeepColumns, limits.KeepRows);
  CheckDecodedBytes(plan.DecodedBytes, kMaxDecodedBytes);
  CheckKeptPixels(plan.KeptWidth, plan.KeptHeight,
                  uint64_t{plan.KeptWidth} * (kind == PictureKind::TrueColor ? sizeof(ColorValue) : 1));
  const RowLayout layout = CheckedLayout(
      header,
      decoder.SetTransforms(kind == PictureKind::TrueColor ? PngDecodedPixels::Rgba : PngDecodedPixels::OneByte),
      kind);
  if (plan.WholePicture && !geometry.Interlaced && kind != PictureKind::TrueColor) {
    std::optional<std::vector<uint8_t>> values = ReadValuesInOneGo(file, input.Offset() - 8, header, plan.KeptWidth);
    if (values)
      return IndexedImage::Cropped(width, height, 8, palette, plan.KeptWidth, plan.KeptHeight, std::move(*values));
  }
  if (plan.WholePicture) input.MeterImageData(memory, plan.ImageDataBytes);
  KeptPixels kept = DecodeRows(decoder, input, kind, plan, layout);
  // Only a picture read to its end can show a damaged chunk after the image data.
  if (plan.WholePicture) decoder.ReadEnd();

  if (kind != PictureKind::TrueColor)
    return IndexedImage::Cropped(width, height, 8, palette, plan.KeptWidth, plan.KeptHeight, std::move(kept.Values));
  if (limits.TrueColor == TrueColorPixels::OwnColors)
    return IndexedImage::WithOwnColors(width, height, plan.KeptWidth, plan.KeptHeight, std::move(kept.Colors));
  IndexedColors indexed = IndexColors(kept.Colors);
  return IndexedImage::Cropped(width, height, 8, indexed.Palette, plan.KeptWidth, plan.KeptHeight,
                               std::move(indexed.Values));
}

// An interlaced picture read whole for its colours is held whole while its passes build it.
constexpr uint64_t kMaxInterlacedPictureBytes = uint64_t{256} << 20;

// An sRGB chunk says sRGB whatever else is there; a profile comes next; gAMA and cHRM last.
void HandColourFacts(const PngColourFacts& facts, const std::string& fileName, PictureRows& rows,
                     std::vector<std::string>& warnings) {
  if (!facts.Exif.empty()) rows.SetExif(facts.Exif.data(), facts.Exif.size());
  if (facts.Srgb) return;
  if (!facts.Profile.empty()) return rows.SetProfile(facts.Profile.data(), facts.Profile.size());
  if (!facts.ProfileProblem.empty()) {
    warnings.push_back("the colour profile of \"" + fileName + "\" cannot be used (" + facts.ProfileProblem +
                       "); its colours are taken as sRGB");
    return;
  }
  if (facts.Gamma != 0 || facts.ChromaticitiesGiven)
    rows.SetPngGamma(facts.Gamma, facts.ChromaticitiesGiven ? facts.Chromaticities : nullptr);
}

void DecodeTruecolorRows(ReadableFile& file, PictureRows& rows, PngMemory& memory, std::vector<std::string>& warnings) {
  MeteredInput input(file);
  PngDecoder decoder(input, memory, PngChunks::WithColour);
  const PngHeader header = decoder.ReadHeader();
  const uint32_t width = header.Width;
  const uint32_t height = header.Height;
  CheckDecodedPixels(width, height);
  HandColourFacts(decoder.ColourFacts(), file.Name(), rows, warnings);
  rows.EighthsWanted(width, height);
  const PngGeometry geometry = {.Width = width,
                                .Height = height,
                                .BitsPerPixel = PngBitsPerPixel(static_cast<int>(header.ColorType), header.BitDepth),
                                .Interlaced = header.Interlacing == PngInterlacing::Adam7,
                                .UnpackedBytes = 4};
  const ReadPlan plan = PlanRead(geometry, width, height);
  // 16-bit samples are kept to the colour conversion.
  const bool wide = header.BitDepth == 16;
  const PngRowFormat format = decoder.SetTransforms(PngDecodedPixels::AnyToRgba);
  const unsigned sampleBytes = wide ? 2 : 1;
  if (format.BitDepth != (wide ? 16 : 8) || format.Channels != 4 || format.RowBytes < size_t{width} * 4 * sampleBytes)
    throw Failure(FailureKind::PngError, "Unexpected pixel layout after transformation");
  if (geometry.Interlaced)
    CheckWholePictureBytes(width, height, uint64_t{format.RowBytes} * height, kMaxInterlacedPictureBytes);
  input.MeterImageData(memory, plan.ImageDataBytes);

  // Only a picture that can be transparent is given with its alpha.
  const bool alpha = header.ColorType == PngColorType::GreyAlpha || header.ColorType == PngColorType::Rgba ||
                     decoder.HasTransparency();
  rows.Begin(width, height, alpha ? StoredPixels::Rgba : StoredPixels::Rgb,
             wide ? SampleBits::Sixteen : SampleBits::Eight);
  std::vector<uint8_t> rgb(alpha || wide ? 0 : size_t{width} * 3);
  std::vector<uint16_t> samples(wide ? size_t{width} * (alpha ? 4 : 3) : 0);
  const auto deliver = [&](uint32_t y, const uint8_t* row) {
    if (wide) {
      const unsigned kept = alpha ? 4 : 3;
      for (uint32_t x = 0; x < width; ++x, row += 8)
        for (unsigned c = 0; c < kept; ++c)
          samples[size_t{x} * kept + c] = static_cast<uint16_t>(row[2 * c] << 8 | row[2 * c + 1]);
      return rows.Row(y, samples.data());
    }
    if (alpha) return rows.Row(y, row);
    for (uint32_t x = 0; x < width; ++x, row += 4)
      for (int c = 0; c < 3; ++c) rgb[size_t{x} * 3 + c] = row[c];
    rows.Row(y, rgb.data());
  };
  if (!geometry.Interlaced) {
    std::vector<uint8_t> row(format.RowBytes);
    for (uint32_t y = 0; y < height; ++y) {
      if (y + 1 == height) input.LastRowNext();
      decoder.ReadRow(row.data());
      deliver(y, row.data());
    }
  } else {
    std::vector<uint8_t> whole(format.RowBytes * height);
    for (int pass = 0; pass <= plan.LastPass; ++pass)
      for (uint32_t y = 0; y < height; ++y) {
        if (pass == plan.LastPass && y + 1 == height) input.LastRowNext();
        decoder.ReadRow(whole.data() + y * format.RowBytes);
      }
    for (uint32_t y = 0; y < height; ++y) deliver(y, whole.data() + y * format.RowBytes);
  }
  decoder.ReadEnd();
  rows.End();
}

}  // namespace

int PngBitsPerPixel(int colorType, int bitDepth) {
  switch (static_cast<PngColorType>(colorType)) {
    case PngColorType::Grey: return bitDepth;
    case PngColorType::Rgb: return 3 * bitDepth;
    case PngColorType::Indexed: return bitDepth;
    case PngColorType::GreyAlpha: return 2 * bitDepth;
    case PngColorType::Rgba: return 4 * bitDepth;
    default: return 0;
  }
}

IndexedImage ReadPng(ReadableFile& file, const DecodeLimits& limits, PngMemory& memory) {
  try {
    return DecodePng(file, limits, memory);
  } catch (const std::bad_alloc&) {
    // Our own allocations, and the file layer's, like libpng's.
    throw Failure(FailureKind::OutOfMemory, "Out of memory");
  }
}

IndexedImage ReadPng(ReadableFile& file, const DecodeLimits& limits) {
  PngMemory heap;
  return ReadPng(file, limits, heap);
}

std::vector<std::string> ReadPngColors(ReadableFile& file, PictureRows& rows) {
  try {
    PngMemory heap;
    std::vector<std::string> warnings;
    DecodeTruecolorRows(file, rows, heap, warnings);
    return warnings;
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::OutOfMemory, "Out of memory");
  }
}

}  // namespace vexlume
