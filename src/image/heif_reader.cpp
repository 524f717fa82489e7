#include "image/heif_reader.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/decode_bounds.h"
#include "image/held_file.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

// libheif's own bound on a picture's sides, which it checks while it reads the boxes.
constexpr int kMaxSide = 1 << 16;

struct ContextFreer {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleReleaser {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageReleaser {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFreer {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

void Check(const heif_error& error) {
  if (error.code == heif_error_Ok) return;
  if (error.code == heif_error_Memory_allocation_error) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  const std::string words = error.message ? OneLine(error.message) : std::string();
  throw Failure(FailureKind::HeifError, words.empty() ? "The HEIF file cannot be read" : words);
}

// What a decoding holds: the coded planes (at worst three full ones of 16-bit samples for more than 8
// bits) and the interleaved result, of 16-bit samples too for more than 8 bits; both at the size
// before cropping.
uint64_t DecodeBytes(uint64_t pixels, int lumaBits, bool alpha) {
  const uint64_t sampleBytes = lumaBits > 8 ? 2 : 1;
  return pixels * sampleBytes * (alpha ? 4 : 3) * 2;
}

}  // namespace

const bool kHeifFilesRead = true;

namespace {

// Primaries other than sRGB's (BT.709) under the sRGB or BT.709 curve are converted; unspecified ones,
// and other curves (HDR's), are taken as sRGB.
void HandNclx(const heif_image_handle* handle, PictureRows& sink) {
  heif_color_profile_nclx* nclx = nullptr;
  // The profile is the caller's to free, even when the call reports an error.
  const bool read = heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok;
  if (!read || nclx == nullptr) {
    if (nclx != nullptr) heif_nclx_color_profile_free(nclx);
    return;
  }
  const int primaries = nclx->color_primaries, transfer = nclx->transfer_characteristics;
  const double xy[8] = {nclx->color_primary_white_x, nclx->color_primary_white_y, nclx->color_primary_red_x,
                        nclx->color_primary_red_y,   nclx->color_primary_green_x, nclx->color_primary_green_y,
                        nclx->color_primary_blue_x,  nclx->color_primary_blue_y};
  heif_nclx_color_profile_free(nclx);
  if (primaries == heif_color_primaries_ITU_R_BT_709_5 || primaries == heif_color_primaries_unspecified) return;
  if (transfer == heif_transfer_characteristic_IEC_61966_2_1 || transfer == heif_transfer_characteristic_unspecified) {
    sink.SetPrimaries(xy, RgbCurve{.Piecewise = true, .G = 2.4, .A = 1 / 1.055, .B = 0.055 / 1.055, .C = 1 / 12.92, .D = 0.04045});
  } else if (transfer == heif_transfer_characteristic_ITU_R_BT_709_5 ||
             transfer == heif_transfer_characteristic_ITU_R_BT_601_6 ||
             transfer == heif_transfer_characteristic_ITU_R_BT_2020_2_10bit ||
             transfer == heif_transfer_characteristic_ITU_R_BT_2020_2_12bit) {
    sink.SetPrimaries(xy, RgbCurve{.Piecewise = true, .G = 1 / 0.45, .A = 1 / 1.099, .B = 0.099 / 1.099, .C = 1 / 4.5, .D = 0.081});
  }
}

}  // namespace

void ReadHeif(ReadableFile& file, PictureRows& sink) {
  const HeldFile data = HoldWholeFile(file);
  std::unique_ptr<heif_context, ContextFreer> context(heif_context_alloc());
  if (!context) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
  Check(heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(), nullptr));
  heif_image_handle* primary = nullptr;
  Check(heif_context_get_primary_image_handle(context.get(), &primary));
  std::unique_ptr<heif_image_handle, HandleReleaser> handle(primary);

  const int shownWidth = heif_image_handle_get_width(handle.get()), shownHeight = heif_image_handle_get_height(handle.get());
  const int storedWidth = std::max(heif_image_handle_get_ispe_width(handle.get()), shownWidth);
  const int storedHeight = std::max(heif_image_handle_get_ispe_height(handle.get()), shownHeight);
  if (shownWidth <= 0 || shownHeight <= 0) throw Failure(FailureKind::HeifError, "The HEIF picture has no size");
  CheckDecodedPixels(uint32_t(storedWidth), uint32_t(storedHeight));
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  CheckWholePictureBytes(uint32_t(storedWidth), uint32_t(storedHeight),
                         DecodeBytes(uint64_t(storedWidth) * uint64_t(storedHeight),
                                     heif_image_handle_get_luma_bits_per_pixel(handle.get()), alpha),
                         kMaxDecodeBytes);

  // The profile: an ICC one (prof, rICC), or the primaries and curve of an nclx one (whose matrix is
  // libheif's own YCbCr to RGB).
  const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(handle.get());
  if (profileType == heif_color_profile_type_prof || profileType == heif_color_profile_type_rICC) {
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
    if (size > 0 && size <= kMaxHeldFileBytes) {
      std::vector<uint8_t> profile(size);
      if (heif_image_handle_get_raw_color_profile(handle.get(), profile.data()).code == heif_error_Ok)
        sink.SetProfile(profile.data(), profile.size());
    }
  } else {
    HandNclx(handle.get(), sink);
  }
  std::unique_ptr<heif_decoding_options, OptionsFreer> options(heif_decoding_options_alloc());
  if (!options) throw Failure(FailureKind::OutOfMemory, "Out of memory");
  // More than 8 bits are decoded as they are, two bytes a sample, the low one first.
  const bool wide = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
  const heif_chroma chroma = wide ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* decoded = nullptr;
  Check(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get()));
  std::unique_ptr<heif_image, ImageReleaser> image(decoded);
  int stride = 0;
  const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  const int channels = alpha ? 4 : 3;
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * channels * (wide ? 2 : 1))
    throw Failure(FailureKind::HeifError, "The HEIF picture decodes to no pixels");

  sink.EighthsWanted(uint32_t(width), uint32_t(height));
  if (!wide) {
    sink.Begin(uint32_t(width), uint32_t(height), alpha ? StoredPixels::Rgba : StoredPixels::Rgb);
    for (int y = 0; y < height; ++y) sink.Row(uint32_t(y), pixels + size_t(y) * size_t(stride));
    sink.End();
    return;
  }
  const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
  if (bits <= 8 || bits > 16) throw Failure(FailureKind::HeifError, "The HEIF picture decodes to no pixels");
  const uint32_t most = (uint32_t{1} << bits) - 1;
  std::vector<uint16_t> samples(size_t(width) * size_t(channels));
  sink.Begin(uint32_t(width), uint32_t(height), alpha ? StoredPixels::Rgba : StoredPixels::Rgb, SampleBits::Sixteen);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + size_t(y) * size_t(stride);
    // Scaled to the whole 16-bit range, rounded.
    for (size_t i = 0; i < samples.size(); ++i) {
      const uint32_t sample = std::min<uint32_t>(uint32_t(row[2 * i]) | uint32_t(row[2 * i + 1]) << 8, most);
      samples[i] = static_cast<uint16_t>((sample * 65535 + most / 2) / most);
    }
    sink.Row(uint32_t(y), samples.data());
  }
  sink.End();
}

}  // namespace vexlume
