// libexif is seen here alone. Colours are converted a row at a time (colour_transform.h); a turned
// picture is held whole once converted, within the decoders' own bound, and given to the sink upright
// at the end.
#include "image/picture_rows.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/colour_transform.h"
#include "image/decode_bounds.h"

namespace vexlume {

namespace {

const std::array<float, 256>& LinearOfSample() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> values{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      values[size_t(i)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return values;
  }();
  return table;
}

uint8_t SampleOfLinear(double linear) {
  const double c = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::clamp(std::lround(c * 255.0), 0L, 255L));
}

// A 16-bit sample to the nearest byte.
uint8_t ByteOf(uint16_t sample) { return static_cast<uint8_t>((uint32_t{sample} * 255 + 32767) / 65535); }

// A row converted into the first three quarters of `out`, spread out to four samples a pixel from the
// end (so that nothing is overwritten before it is moved), with the picture's own alpha or opaque.
template <typename Sample>
void SpreadToFourFromTheEnd(Sample* out, const Sample* samples, uint32_t width, bool alpha, Sample opaque) {
  for (uint32_t x = width; x-- > 0;) {
    out[size_t{x} * 4 + 2] = out[size_t{x} * 3 + 2];
    out[size_t{x} * 4 + 1] = out[size_t{x} * 3 + 1];
    out[size_t{x} * 4] = out[size_t{x} * 3];
    out[size_t{x} * 4 + 3] = alpha ? samples[size_t{x} * 4 + 3] : opaque;
  }
}

}  // namespace

uint8_t OverBlack(uint8_t sample, uint8_t alpha) {
  if (alpha == 255) return sample;
  return SampleOfLinear(double(LinearOfSample()[sample]) * alpha / 255.0);
}

uint8_t OverBlack(uint16_t sample, uint16_t alpha) {
  if (alpha == 65535) return ByteOf(sample);
  const double c = sample / 65535.0;
  const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  return SampleOfLinear(linear * alpha / 65535.0);
}

bool SwapsSides(Orientation orientation) { return static_cast<unsigned>(orientation) >= 5; }

void StoredPixelOf(Orientation orientation, uint32_t width, uint32_t height, uint32_t shownX, uint32_t shownY,
                   uint32_t& x, uint32_t& y) {
  switch (orientation) {
    case Orientation::Upright: x = shownX, y = shownY; break;
    case Orientation::Mirrored: x = width - 1 - shownX, y = shownY; break;
    case Orientation::UpsideDown: x = width - 1 - shownX, y = height - 1 - shownY; break;
    case Orientation::MirroredUpsideDown: x = shownX, y = height - 1 - shownY; break;
    case Orientation::Transposed: x = shownY, y = shownX; break;
    case Orientation::TurnedClockwise: x = shownY, y = height - 1 - shownX; break;
    case Orientation::Transversed: x = width - 1 - shownY, y = height - 1 - shownX; break;
    case Orientation::TurnedAnticlockwise: x = width - 1 - shownY, y = shownX; break;
  }
}

Orientation ExifOrientation(const uint8_t* data, size_t size) {
  static const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  // libexif wants the block behind its "Exif" header; PNG and WebP store it bare.
  std::vector<uint8_t> block;
  if (size < 6 || std::memcmp(data, kExifHeader, 6) != 0) {
    block.assign(kExifHeader, kExifHeader + 6);
    block.insert(block.end(), data, data + size);
    data = block.data(), size = block.size();
  }
  ExifData* exif = exif_data_new();
  if (exif == nullptr) return Orientation::Upright;
  // Read as stored: no entries made up where the file has none.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif, data, static_cast<unsigned>(std::min<size_t>(size, 0xFFFFFFFFu)));
  unsigned value = 1;
  if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
      entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2)
    value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  exif_data_unref(exif);
  return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : Orientation::Upright;
}

PictureRows::PictureRows(RgbRowSink& sink, std::string fileName, PictureReading reading)
    : Sink_(sink), FileName_(std::move(fileName)), Reading_(reading) {}

PictureRows::~PictureRows() = default;

void PictureRows::SetOrientation(Orientation orientation) {
  if (Reading_.Orient) Orientation_ = orientation;
}

void PictureRows::SetProfile(const uint8_t* data, size_t size) { Profile_.assign(data, data + size); }

void PictureRows::SetPngGamma(uint32_t fileGamma, const uint32_t* chromaticities) {
  static const uint32_t kSrgb[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  const uint32_t* xy = chromaticities != nullptr ? chromaticities : kSrgb;
  bool srgb = fileGamma == 0 || (fileGamma >= 45355 && fileGamma <= 45555);
  for (int i = 0; i < 8; ++i) srgb = srgb && std::abs(int64_t{xy[i]} - int64_t{kSrgb[i]}) <= 1000;
  if (srgb) return;
  double primaries[8];
  for (int i = 0; i < 8; ++i) primaries[i] = xy[i] / 1e5;
  SetPrimaries(primaries, RgbCurve{.G = 1e5 / (fileGamma == 0 ? 45455 : fileGamma)});
}

void PictureRows::SetPrimaries(const double* xy, const RgbCurve& curve) {
  PrimariesGiven_ = true;
  Primaries_.assign(xy, xy + 8);
  Curve_ = curve;
}

unsigned PictureRows::EighthsWanted(uint32_t width, uint32_t height) {
  return SwapsSides(Orientation_) ? Sink_.EighthsWanted(height, width) : Sink_.EighthsWanted(width, height);
}

void PictureRows::Begin(uint32_t width, uint32_t height, StoredPixels pixels, SampleBits bits) {
  Width_ = width, Height_ = height, Pixels_ = pixels;
  Alpha_ = pixels == StoredPixels::Rgba;
  Wide_ = bits == SampleBits::Sixteen;
  std::string why;
  if (!Profile_.empty()) {
    Transform_ = ColorTransform::OfProfile(Profile_.data(), Profile_.size(), pixels, bits, why);
    if (!Transform_)
      Warnings_.push_back("the colour profile of \"" + FileName_ + "\" cannot be used (" + why +
                          "); its colours are taken as sRGB");
  } else if (PrimariesGiven_) {
    Transform_ = ColorTransform::OfRgb(Primaries_.data(), Curve_, pixels, bits, why);
    if (!Transform_)
      Warnings_.push_back("the gamma and primaries of \"" + FileName_ + "\" cannot be used (" + why +
                          "); its colours are taken as sRGB");
  }
  const bool swap = SwapsSides(Orientation_);
  const unsigned kept = Alpha_ ? 4 : 3;
  if (Wide_) {
    ConvertedWide_.assign(size_t{width} * 4, 65535);
    ShownWide_.assign(size_t{swap ? height : width} * 4, 65535);
    // Rows of the sink's own form, for a sink that takes them as bytes.
    Shown_.assign(size_t{swap ? height : width} * kept, 0);
  } else {
    Converted_.assign(size_t{width} * 4, 255);
    Shown_.assign(size_t{swap ? height : width} * kept, 0);
  }
  if (Orientation_ != Orientation::Upright) {
    const uint64_t samples = uint64_t{width} * height * kept;
    CheckWholePictureBytes(width, height, Wide_ ? samples * 2 : samples, kMaxDecodeBytes);
    if (Wide_) HeldWide_.assign(static_cast<size_t>(samples), 0);
    else Held_.assign(static_cast<size_t>(samples), 0);
  }
  if (swap) Sink_.Begin(height, width);
  else Sink_.Begin(width, height);
}

void PictureRows::Row(uint32_t y, const uint8_t* samples) {
  const bool inks = Pixels_ == StoredPixels::Cmyk || Pixels_ == StoredPixels::InvertedCmyk;
  const unsigned stride = inks || Alpha_ ? 4 : 3;
  uint8_t* out = Converted_.data();
  if (Transform_) {
    Transform_->Convert(samples, out, Width_);
    SpreadToFourFromTheEnd<uint8_t>(out, samples, Width_, Alpha_, 255);
  } else if (inks) {
    const bool inverted = Pixels_ == StoredPixels::InvertedCmyk;
    for (uint32_t x = 0; x < Width_; ++x, samples += 4, out += 4) {
      const unsigned black = inverted ? samples[3] : 255u - samples[3];
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>(((inverted ? samples[c] : 255u - samples[c]) * black + 127) / 255);
      out[3] = 255;
    }
  } else {
    for (uint32_t x = 0; x < Width_; ++x, samples += stride, out += 4) {
      out[0] = samples[0], out[1] = samples[1], out[2] = samples[2];
      out[3] = Alpha_ ? samples[3] : 255;
    }
  }
  const unsigned kept = Alpha_ ? 4 : 3;
  if (Held_.empty()) {
    Deliver(y, Converted_.data(), Alpha_);
    return;
  }
  uint8_t* row = Held_.data() + size_t{y} * Width_ * kept;
  for (uint32_t x = 0; x < Width_; ++x)
    std::memcpy(row + size_t{x} * kept, Converted_.data() + size_t{x} * 4, kept);
}

void PictureRows::Row(uint32_t y, const uint16_t* samples) {
  const unsigned stride = Alpha_ ? 4 : 3;
  uint16_t* out = ConvertedWide_.data();
  if (Transform_) {
    Transform_->Convert(samples, out, Width_);
    SpreadToFourFromTheEnd<uint16_t>(out, samples, Width_, Alpha_, 65535);
  } else {
    for (uint32_t x = 0; x < Width_; ++x, samples += stride, out += 4) {
      out[0] = samples[0], out[1] = samples[1], out[2] = samples[2];
      out[3] = Alpha_ ? samples[3] : 65535;
    }
  }
  if (HeldWide_.empty()) {
    HandWide(y, ConvertedWide_.data());
    return;
  }
  uint16_t* row = HeldWide_.data() + size_t{y} * Width_ * stride;
  for (uint32_t x = 0; x < Width_; ++x)
    std::copy_n(ConvertedWide_.data() + size_t{x} * 4, stride, row + size_t{x} * stride);
}

void PictureRows::HandWide(uint32_t y, const uint16_t* rgba) {
  const size_t width = ShownWide_.size() / 4;
  if (Sink_.TakesWide() && Sink_.TakesAlpha()) {
    Sink_.RowWide(y, rgba);
    return;
  }
  if (Alpha_ && Sink_.TakesAlpha()) {
    for (size_t i = 0; i < width * 4; ++i) Shown_[i] = ByteOf(rgba[i]);
    Sink_.RowRgba(y, Shown_.data());
    return;
  }
  for (size_t x = 0; x < width; ++x)
    for (int c = 0; c < 3; ++c)
      Shown_[x * 3 + c] = Alpha_ ? OverBlack(rgba[x * 4 + c], rgba[x * 4 + 3]) : ByteOf(rgba[x * 4 + c]);
  Sink_.Row(y, Shown_.data());
}

void PictureRows::Deliver(uint32_t y, const uint8_t* rgba, bool alpha) {
  const uint32_t width = static_cast<uint32_t>(Shown_.size() / (alpha ? 4 : 3));
  if (alpha) {
    std::memcpy(Shown_.data(), rgba, Shown_.size());
    Hand(y, Shown_.data());
    return;
  }
  for (uint32_t x = 0; x < width; ++x) std::memcpy(Shown_.data() + size_t{x} * 3, rgba + size_t{x} * 4, 3);
  Sink_.Row(y, Shown_.data());
}

void PictureRows::Hand(uint32_t y, uint8_t* rgba) {
  if (Sink_.TakesAlpha()) {
    Sink_.RowRgba(y, rgba);
    return;
  }
  // In place: each pixel's three bytes are written no later than its four are read.
  const size_t width = Shown_.size() / 4;
  for (size_t x = 0; x < width; ++x)
    for (int c = 0; c < 3; ++c) rgba[x * 3 + c] = OverBlack(rgba[x * 4 + c], rgba[x * 4 + 3]);
  Sink_.Row(y, rgba);
}

void PictureRows::End() {
  const unsigned kept = Alpha_ ? 4 : 3;
  const bool swap = SwapsSides(Orientation_);
  const uint32_t shownWidth = swap ? Height_ : Width_, shownHeight = swap ? Width_ : Height_;
  if (!HeldWide_.empty()) {
    for (uint32_t shownY = 0; shownY < shownHeight; ++shownY) {
      for (uint32_t shownX = 0; shownX < shownWidth; ++shownX) {
        uint32_t x = 0, y = 0;
        StoredPixelOf(Orientation_, Width_, Height_, shownX, shownY, x, y);
        std::copy_n(HeldWide_.data() + (size_t{y} * Width_ + x) * kept, kept, ShownWide_.data() + size_t{shownX} * 4);
      }
      HandWide(shownY, ShownWide_.data());
    }
    HeldWide_.clear();
    HeldWide_.shrink_to_fit();
    return;
  }
  if (Held_.empty()) return;
  for (uint32_t shownY = 0; shownY < shownHeight; ++shownY) {
    for (uint32_t shownX = 0; shownX < shownWidth; ++shownX) {
      uint32_t x = 0, y = 0;
      StoredPixelOf(Orientation_, Width_, Height_, shownX, shownY, x, y);
      std::memcpy(Shown_.data() + size_t{shownX} * kept, Held_.data() + (size_t{y} * Width_ + x) * kept, kept);
    }
    if (Alpha_) Hand(shownY, Shown_.data());
    else Sink_.Row(shownY, Shown_.data());
  }
  Held_.clear();
  Held_.shrink_to_fit();
}

}  // namespace vexlume
