// What stands between a picture file's decoder and the rows a fitter takes: the file's colour profile
// turned into sRGB, its orientation turned upright, and its transparency handed on as alpha. Each
// reader says what its file tells (an Exif block, a profile) and gives its rows as they are stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/rgb_rows.h"

namespace vexlume {

// How a picture's pixels are read for the fitter.
struct PictureReading {
  // Turns the picture as its Exif orientation (or its format's own) says; false keeps the stored rows.
  bool Orient = true;
};

// The samples of the rows a decoder gives, 8 bits each, or 16 (SampleBits::Sixteen) for RGB and RGBA.
enum class StoredPixels {
  Rgb,
  Rgba,  // alpha not premultiplied
  // Inks, 0 for none: converted as (1 - C)(1 - K) without a profile.
  Cmyk,
  // Adobe's form, each sample the share of white left (255 - ink).
  InvertedCmyk,
};

// The precision of a decoder's samples: bytes, or 16-bit values (0-65535) for pictures stored with more
// than 8 bits, which keep it through the colour conversion and the mixing with alpha.
enum class SampleBits { Eight, Sixteen };

// The eight Exif orientations: how the stored rows are turned to be shown.
enum class Orientation : unsigned {
  Upright = 1,
  Mirrored = 2,
  UpsideDown = 3,
  MirroredUpsideDown = 4,
  Transposed = 5,  // mirrored, then a quarter turn clockwise
  TurnedClockwise = 6,
  Transversed = 7,
  TurnedAnticlockwise = 8,
};

// Whether the orientation swaps width and height.
bool SwapsSides(Orientation orientation);

// The Exif block of a file (a TIFF header on, with or without "Exif\0\0" before it) read with libexif:
// its Orientation, Upright when it has none or one out of range.
Orientation ExifOrientation(const uint8_t* data, size_t size);

// Where stored pixel (x, y) of a `width` × `height` picture comes from for shown pixel (shownX, shownY).
void StoredPixelOf(Orientation orientation, uint32_t width, uint32_t height, uint32_t shownX, uint32_t shownY,
                   uint32_t& x, uint32_t& y);

class ColorTransform;

// How RGB samples encode linear light: a power law (the decoding exponent), or a power law with a
// linear foot, as sRGB's and BT.709's curves are: sample v is linear ((v + b·a⁻¹)·a)^g above d, v·c below.
struct RgbCurve {
  bool Piecewise = false;
  double G = 2.2, A = 1, B = 0, C = 1, D = 0;
};

class PictureRows {
 public:
  PictureRows(RgbRowSink& sink, std::string fileName, PictureReading reading);
  ~PictureRows();
  PictureRows(const PictureRows&) = delete;
  PictureRows& operator=(const PictureRows&) = delete;

  // Before EighthsWanted: what the file says of its pixels.
  void SetOrientation(Orientation orientation);
  void SetExif(const uint8_t* data, size_t size) { SetOrientation(ExifOrientation(data, size)); }
  // An ICC profile: its colours are made sRGB. One that cannot be used is a warning, and the picture
  // is taken as sRGB.
  void SetProfile(const uint8_t* data, size_t size);
  // PNG's gAMA (the file gamma × 100000) and cHRM (white and red, green, blue x, y × 100000), for a
  // picture with neither an ICC profile nor sRGB: a gamma of 1/2.2 on sRGB's primaries is sRGB.
  void SetPngGamma(uint32_t fileGamma, const uint32_t* chromaticities);
  // RGB of other primaries (x, y: white, red, green, blue) under `curve`, as a HEIF file's nclx colour
  // description gives them.
  void SetPrimaries(const double* xy, const RgbCurve& curve);

  // The stored size; returns the eighths the sink wants of it, asked of the sink for the shown sides.
  unsigned EighthsWanted(uint32_t width, uint32_t height);
  // The size of the stored picture as it is delivered, and the form of its samples; Sixteen only for
  // Rgb and Rgba.
  void Begin(uint32_t width, uint32_t height, StoredPixels pixels, SampleBits bits = SampleBits::Eight);
  // Stored rows in order from the top, width × 3 or 4 samples: bytes, or 16-bit values after a
  // Begin with SampleBits::Sixteen.
  void Row(uint32_t y, const uint8_t* samples);
  void Row(uint32_t y, const uint16_t* samples);
  // After the last row: a turned picture is given to the sink now.
  void End();

  // What the user should be told of the picture (a profile that was not used), a line each.
  std::vector<std::string> TakeWarnings() { return std::move(Warnings_); }

 private:
  void Deliver(uint32_t y, const uint8_t* rgba, bool alpha);
  // A shown row with alpha to the sink, over black for one that takes none.
  void Hand(uint32_t y, uint8_t* rgba);
  // A shown 16-bit row with alpha (4 samples a pixel) to the sink: as it is to one that takes wide
  // rows, else rounded to bytes once, over black for one that takes no alpha.
  void HandWide(uint32_t y, const uint16_t* rgba);

  RgbRowSink& Sink_;
  std::string FileName_;
  PictureReading Reading_;
  Orientation Orientation_ = Orientation::Upright;
  std::vector<uint8_t> Profile_;
  // Primaries and a curve of their own, without a profile.
  bool PrimariesGiven_ = false;
  std::vector<double> Primaries_;
  RgbCurve Curve_;
  std::unique_ptr<ColorTransform> Transform_;
  StoredPixels Pixels_ = StoredPixels::Rgb;
  uint32_t Width_ = 0, Height_ = 0;
  bool Alpha_ = false;
  std::vector<uint8_t> Converted_;  // one row, sRGB with alpha
  std::vector<uint8_t> Held_;       // a turned picture, whole
  std::vector<uint8_t> Shown_;
  // The same for 16-bit samples: a converted row and a shown one, 4 samples a pixel, and a turned
  // picture, 3 or 4 samples a pixel.
  bool Wide_ = false;
  std::vector<uint16_t> ConvertedWide_, HeldWide_, ShownWide_;
  std::vector<std::string> Warnings_;
};

}  // namespace vexlume
