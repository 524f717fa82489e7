#include "image/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/decode_bounds.h"
#include "image/held_file.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

// A band of decoded rows, 4 bytes a pixel, takes at most this much: a picture stored in one strip is
// decoded in bands of this size, each from the strip's start.
constexpr uint64_t kMaxBandBytes = uint64_t{64} << 20;

// What libtiff's callbacks reach: the file, where libtiff is in it, its first error message and a
// failure of the file layer, which must not be thrown through libtiff.
struct TiffSource {
  ReadableFile* File;
  uint64_t Size;
  uint64_t Offset = 0;
  std::string Error;
  std::exception_ptr Failure;
};

TiffSource& SourceOf(thandle_t handle) { return *static_cast<TiffSource*>(handle); }

tmsize_t ReadFromFile(thandle_t handle, void* buffer, tmsize_t count) {
  TiffSource& source = SourceOf(handle);
  if (count <= 0 || source.Failure) return count == 0 ? 0 : -1;
  try {
    const size_t read = source.File->ReadAt(source.Offset, buffer, static_cast<size_t>(count));
    source.Offset += read;
    return static_cast<tmsize_t>(read);
  } catch (...) {
    source.Failure = std::current_exception();
    return -1;
  }
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekInFile(thandle_t handle, toff_t offset, int whence) {
  TiffSource& source = SourceOf(handle);
  const uint64_t base = whence == SEEK_CUR ? source.Offset : whence == SEEK_END ? source.Size : 0;
  source.Offset = base + offset;
  return source.Offset;
}

int CloseNothing(thandle_t) { return 0; }
toff_t SizeOfFile(thandle_t handle) { return SourceOf(handle).Size; }
int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* data, const char* module, const char* format, va_list arguments) {
  auto& source = *static_cast<TiffSource*>(data);
  if (source.Error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    source.Error = OneLine(module && *module ? std::string(module) + ": " + text : text);
  }
  return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

class RgbaImage {
 public:
  RgbaImage() = default;
  ~RgbaImage() {
    if (Begun_) TIFFRGBAImageEnd(&Image_);
  }
  RgbaImage(const RgbaImage&) = delete;
  RgbaImage& operator=(const RgbaImage&) = delete;
  bool Begin(TIFF* tiff, char* message) { return Begun_ = TIFFRGBAImageBegin(&Image_, tiff, 1, message) != 0; }
  TIFFRGBAImage& Get() { return Image_; }

 private:
  TIFFRGBAImage Image_{};
  bool Begun_ = false;
};

[[noreturn]] void ThrowTiffError(const TiffSource& source, const std::string& fallback) {
  if (source.Failure) std::rethrow_exception(source.Failure);
  throw Failure(FailureKind::TiffError, source.Error.empty() ? fallback : source.Error);
}

uint32_t Field32(TIFF* tiff, ttag_t tag, uint32_t otherwise) {
  uint32_t value = 0;
  return TIFFGetField(tiff, tag, &value) ? value : otherwise;
}

uint16_t Field16(TIFF* tiff, ttag_t tag, uint16_t otherwise) {
  uint16_t value = 0;
  return TIFFGetFieldDefaulted(tiff, tag, &value) ? value : otherwise;
}

// How many rows a band holds: a strip's or a row of tiles' height, at most kMaxBandBytes.
uint32_t BandRows(TIFF* tiff, uint32_t width, uint32_t height) {
  const uint32_t stored = TIFFIsTiled(tiff) ? Field32(tiff, TIFFTAG_TILELENGTH, 1) : Field32(tiff, TIFFTAG_ROWSPERSTRIP, height);
  const uint64_t most = std::max<uint64_t>(1, kMaxBandBytes / (uint64_t{width} * 4 + 1));
  return static_cast<uint32_t>(std::clamp<uint64_t>(stored, 1, std::min<uint64_t>(most, std::max(height, 1u))));
}

// libtiff's pixels are red, green, blue and alpha from the lowest byte up; premultiplied by alpha, but
// for grey with unassociated alpha. Given on as red, green, blue and alpha, not premultiplied.
void ToRgba(const uint32_t* pixels, uint32_t width, bool premultiplied, uint8_t* rgba) {
  for (uint32_t x = 0; x < width; ++x, rgba += 4) {
    const uint32_t pixel = pixels[x];
    const unsigned alpha = TIFFGetA(pixel);
    const unsigned samples[3] = {TIFFGetR(pixel), TIFFGetG(pixel), TIFFGetB(pixel)};
    for (int c = 0; c < 3; ++c)
      rgba[c] = !premultiplied || alpha == 255 ? static_cast<uint8_t>(samples[c])
                : alpha == 0                   ? uint8_t{0}
                                               : static_cast<uint8_t>(std::min(255u, (samples[c] * 255 + alpha / 2) / alpha));
    rgba[3] = static_cast<uint8_t>(alpha);
  }
}

void ToRgb(const uint32_t* pixels, uint32_t width, uint8_t* rgb) {
  for (uint32_t x = 0; x < width; ++x, rgb += 3) {
    const uint32_t pixel = pixels[x];
    rgb[0] = static_cast<uint8_t>(TIFFGetR(pixel)), rgb[1] = static_cast<uint8_t>(TIFFGetG(pixel));
    rgb[2] = static_cast<uint8_t>(TIFFGetB(pixel));
  }
}

// A picture of 16-bit unsigned samples, stored in strips of whole pixels, of RGB or of grey (black
// for 0), with at most one extra sample taken as alpha: read at its own precision by scanlines;
// anything else is read through libtiff's 8-bit RGBA image.
struct WideLayout {
  bool Grey = false;
  bool Alpha = false;
  bool Associated = false;  // alpha premultiplied
  uint16_t Samples = 0;
};

std::optional<WideLayout> WideLayoutOf(TIFF* tiff) {
  if (TIFFIsTiled(tiff) || Field16(tiff, TIFFTAG_BITSPERSAMPLE, 1) != 16 ||
      Field16(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT ||
      Field16(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG)
    return std::nullopt;
  WideLayout layout;
  const uint16_t photometric = Field16(tiff, TIFFTAG_PHOTOMETRIC, 0xFFFF);
  layout.Samples = Field16(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  uint16_t extraCount = 0;
  const uint16_t* extras = nullptr;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras)) extraCount = 0;
  if (photometric == PHOTOMETRIC_RGB) layout.Grey = false;
  else if (photometric == PHOTOMETRIC_MINISBLACK) layout.Grey = true;
  else return std::nullopt;
  const uint16_t colours = layout.Grey ? 1 : 3;
  if (layout.Samples != colours && layout.Samples != colours + 1) return std::nullopt;
  if (layout.Samples == colours + 1) {
    if (extraCount != 1 || extras == nullptr) return std::nullopt;
    // As libtiff's RGBA image takes them: an unspecified extra sample is premultiplied alpha beside
    // RGB, and nothing beside grey.
    const bool unspecified = extras[0] == EXTRASAMPLE_UNSPECIFIED;
    layout.Alpha = !(unspecified && layout.Grey);
    layout.Associated = extras[0] == EXTRASAMPLE_ASSOCALPHA || unspecified;
  }
  return layout;
}

// One scanline of `layout` as red, green, blue (and alpha, not premultiplied), in this machine's order.
void WideRow(const uint16_t* stored, uint32_t width, const WideLayout& layout, uint16_t* out) {
  const unsigned kept = layout.Alpha ? 4 : 3;
  for (uint32_t x = 0; x < width; ++x, stored += layout.Samples, out += kept) {
    const unsigned alpha = layout.Alpha ? stored[layout.Samples - 1] : 65535;
    for (int c = 0; c < 3; ++c) {
      const unsigned sample = stored[layout.Grey ? 0 : c];
      out[c] = !layout.Associated || alpha == 65535 ? static_cast<uint16_t>(sample)
               : alpha == 0                         ? uint16_t{0}
                            : static_cast<uint16_t>(std::min<uint64_t>(65535, (uint64_t{sample} * 65535 + alpha / 2) / alpha));
    }
    if (layout.Alpha) out[3] = static_cast<uint16_t>(alpha);
  }
}

// The profile of a picture read wide, or of the 8-bit RGBA one of `photometric`.
void HandProfile(TIFF* tiff, uint16_t photometric, PictureRows& sink) {
  // An inks' profile cannot be used on the RGB that libtiff makes of CMYK.
  uint32_t profileBytes = 0;
  const void* profile = nullptr;
  if (photometric != PHOTOMETRIC_SEPARATED && TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile) &&
      profile != nullptr && profileBytes > 0)
    sink.SetProfile(static_cast<const uint8_t*>(profile), profileBytes);
}

void HandOrientation(TIFF* tiff, PictureRows& sink) {
  const uint16_t orientation = Field16(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (orientation >= 1 && orientation <= 8) sink.SetOrientation(static_cast<Orientation>(orientation));
}

void ReadWide(TIFF* tiff, const TiffSource& source, uint32_t width, uint32_t height, const WideLayout& layout,
              PictureRows& sink) {
  const tmsize_t lineBytes = TIFFScanlineSize(tiff);
  if (lineBytes < tmsize_t(uint64_t{width} * layout.Samples * 2)) ThrowTiffError(source, "The TIFF file's rows cannot be read");
  CheckWholePictureBytes(width, height, uint64_t(lineBytes) + TIFFStripSize64(tiff) + uint64_t{width} * 8,
                         kMaxDecodeBytes);
  HandOrientation(tiff, sink);
  HandProfile(tiff, layout.Grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB, sink);
  std::vector<uint16_t> line(static_cast<size_t>(lineBytes + 1) / 2);
  std::vector<uint16_t> samples(size_t{width} * (layout.Alpha ? 4 : 3));
  sink.EighthsWanted(width, height);
  sink.Begin(width, height, layout.Alpha ? StoredPixels::Rgba : StoredPixels::Rgb, SampleBits::Sixteen);
  for (uint32_t y = 0; y < height; ++y) {
    // libtiff gives the samples in this machine's byte order.
    if (TIFFReadScanline(tiff, line.data(), y, 0) < 0 || !source.Error.empty() || source.Failure)
      ThrowTiffError(source, "The TIFF file's pixels cannot be decoded");
    WideRow(line.data(), width, layout, samples.data());
    sink.Row(y, samples.data());
  }
  sink.End();
}

}  // namespace

void ReadTiff(ReadableFile& file, PictureRows& sink) {
  TiffSource source{&file, file.Size(), 0, {}, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDecodeBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropWarning, &source);
  // "m": libtiff must not map the file, only read it through these calls.
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt(file.Name().c_str(), "rm", &source, ReadFromFile, RefuseWrite,
                                                           SeekInFile, CloseNothing, SizeOfFile, MapNothing,
                                                           UnmapNothing, options.get()));
  if (!tiff) ThrowTiffError(source, "The TIFF file cannot be read");
  const uint32_t width = Field32(tiff.get(), TIFFTAG_IMAGEWIDTH, 0), height = Field32(tiff.get(), TIFFTAG_IMAGELENGTH, 0);
  CheckDecodedPixels(width, height);
  if (const std::optional<WideLayout> wide = WideLayoutOf(tiff.get()))
    return ReadWide(tiff.get(), source, width, height, *wide, sink);
  const uint32_t band = BandRows(tiff.get(), width, height);
  const bool separate = Field16(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
  const uint64_t stored = TIFFIsTiled(tiff.get()) ? TIFFTileSize64(tiff.get()) : TIFFStripSize64(tiff.get());
  const uint64_t planes = separate ? Field16(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 1) : 1;
  CheckWholePictureBytes(width, height, uint64_t{band} * width * 4 + stored * planes, kMaxDecodeBytes);

  char message[1024] = {};
  RgbaImage image;
  if (!image.Begin(tiff.get(), message)) ThrowTiffError(source, message);
  TIFFRGBAImage& rgba = image.Get();
  // Rows as they are stored: the orientation tag is not followed.
  rgba.req_orientation = rgba.orientation;
  const bool grey = rgba.photometric == PHOTOMETRIC_MINISBLACK || rgba.photometric == PHOTOMETRIC_MINISWHITE;
  const bool premultiplied = !(grey && rgba.alpha == EXTRASAMPLE_UNASSALPHA);
  const bool alpha = rgba.alpha != 0;
  HandOrientation(tiff.get(), sink);
  HandProfile(tiff.get(), rgba.photometric, sink);

  std::vector<uint32_t> pixels(size_t{band} * width);
  std::vector<uint8_t> rgb(size_t{width} * (alpha ? 4 : 3));
  sink.EighthsWanted(width, height);
  sink.Begin(width, height, alpha ? StoredPixels::Rgba : StoredPixels::Rgb);
  for (uint32_t top = 0; top < height; top += band) {
    const uint32_t rows = std::min(band, height - top);
    rgba.row_offset = static_cast<int>(top);
    rgba.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba, pixels.data(), width, rows) || !source.Error.empty() || source.Failure)
      ThrowTiffError(source, "The TIFF file's pixels cannot be decoded");
    for (uint32_t y = 0; y < rows; ++y) {
      if (alpha) ToRgba(&pixels[size_t{y} * width], width, premultiplied, rgb.data());
      else ToRgb(&pixels[size_t{y} * width], width, rgb.data());
      sink.Row(top + y, rgb.data());
    }
  }
  sink.End();
}

}  // namespace vexlume
