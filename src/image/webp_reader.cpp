#include "image/webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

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

[[noreturn]] void ThrowWebpError(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: throw Failure(FailureKind::OutOfMemory, "Out of memory");
    case VP8_STATUS_UNSUPPORTED_FEATURE: throw Failure(FailureKind::WebpError, "The WebP file uses a feature that is not read");
    case VP8_STATUS_NOT_ENOUGH_DATA: throw Failure(FailureKind::WebpError, "The WebP file is cut short");
    default: throw Failure(FailureKind::WebpError, "The WebP file is damaged", "status " + std::to_string(int(status)));
  }
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// The decoded pixels, freed by libwebp.
class DecodedWebp {
 public:
  DecodedWebp() { WebPInitDecoderConfig(&Config_); }
  ~DecodedWebp() { WebPFreeDecBuffer(&Config_.output); }
  DecodedWebp(const DecodedWebp&) = delete;
  DecodedWebp& operator=(const DecodedWebp&) = delete;
  WebPDecoderConfig& Config() { return Config_; }

 private:
  WebPDecoderConfig Config_;
};

// One frame's bitstream: the whole file for a still picture; the canvas and where the frame lies on
// it for an animation.
struct WebpFrame {
  const uint8_t* Bytes;
  size_t Size;
  uint32_t CanvasWidth, CanvasHeight, Left, Top;
};

// What a decoding holds: its output, and for a lossless picture its whole picture of 32-bit pixels
// besides, for a lossy one with transparency the transparency's plane.
uint64_t DecodeBytes(const WebPBitstreamFeatures& features, uint64_t outputPixels) {
  const uint64_t pixels = uint64_t(features.width) * uint64_t(features.height);
  const uint64_t output = outputPixels * (features.has_alpha ? 4 : 3);
  if (features.format == 1) return output + (features.has_alpha ? pixels : 0);
  return output + 4 * pixels;
}

// The contents of the file's first chunk of `fourcc`, handed to `hand`.
template <typename Hand>
void WithChunk(const WebPDemuxer* demux, const char* fourcc, Hand hand) {
  WebPChunkIterator chunk{};
  if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) {
    if (chunk.chunk.bytes != nullptr && chunk.chunk.size > 0) hand(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
}

}  // namespace

void ReadWebp(ReadableFile& file, PictureRows& sink) {
  const HeldFile data = HoldWholeFile(file);
  DecodedWebp decoded;
  WebPDecoderConfig& config = decoded.Config();
  VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &config.input);
  if (status != VP8_STATUS_OK) ThrowWebpError(status);
  // The picture's size, or an animation's canvas: checked before anything else is read of it.
  CheckDecodedPixels(uint32_t(config.input.width), uint32_t(config.input.height));

  WebpFrame frame{data.data(), data.size(), uint32_t(config.input.width), uint32_t(config.input.height), 0, 0};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux;
  WebPIterator first{};
  // The chunks of an extended file (VP8X): its profile and Exif block.
  const WebPData whole = {data.data(), data.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> chunks(WebPDemux(&whole));
  if (chunks) {
    const uint32_t flags = WebPDemuxGetI(chunks.get(), WEBP_FF_FORMAT_FLAGS);
    if (flags & EXIF_FLAG) WithChunk(chunks.get(), "EXIF", [&](const uint8_t* bytes, size_t size) { sink.SetExif(bytes, size); });
    if (flags & ICCP_FLAG)
      WithChunk(chunks.get(), "ICCP", [&](const uint8_t* bytes, size_t size) { sink.SetProfile(bytes, size); });
  }
  if (config.input.has_animation) {
    demux.reset(WebPDemux(&whole));
    if (!demux) throw Failure(FailureKind::WebpError, "The WebP animation is damaged");
    frame.CanvasWidth = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    frame.CanvasHeight = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    CheckDecodedPixels(frame.CanvasWidth, frame.CanvasHeight);
    if (!WebPDemuxGetFrame(demux.get(), 1, &first)) throw Failure(FailureKind::WebpError, "The WebP animation has no frame");
    frame.Bytes = first.fragment.bytes, frame.Size = first.fragment.size;
    frame.Left = uint32_t(first.x_offset), frame.Top = uint32_t(first.y_offset);
    WebPDemuxReleaseIterator(&first);
    status = WebPGetFeatures(frame.Bytes, frame.Size, &config.input);
    if (status != VP8_STATUS_OK) ThrowWebpError(status);
  }
  const uint32_t width = uint32_t(config.input.width), height = uint32_t(config.input.height);
  CheckDecodedPixels(frame.CanvasWidth, frame.CanvasHeight);
  CheckDecodedPixels(width, height);
  if (frame.Left > frame.CanvasWidth || width > frame.CanvasWidth - frame.Left || frame.Top > frame.CanvasHeight ||
      height > frame.CanvasHeight - frame.Top)
    throw Failure(FailureKind::WebpError, "The WebP animation's first frame lies outside its canvas");

  // Only a still picture is scaled: a frame is drawn on its canvas pixel for pixel.
  uint32_t outWidth = width, outHeight = height;
  if (!demux) {
    const unsigned eighths = std::clamp(sink.EighthsWanted(width, height), 1u, 8u);
    if (eighths < 8) {
      outWidth = std::max<uint32_t>(1, uint32_t((uint64_t{width} * eighths + 7) / 8));
      outHeight = std::max<uint32_t>(1, uint32_t((uint64_t{height} * eighths + 7) / 8));
      config.options.use_scaling = 1;
      config.options.scaled_width = int(outWidth);
      config.options.scaled_height = int(outHeight);
    }
  } else {
    sink.EighthsWanted(frame.CanvasWidth, frame.CanvasHeight);
  }
  CheckWholePictureBytes(width, height, DecodeBytes(config.input, uint64_t{outWidth} * outHeight), kMaxDecodeBytes);

  const bool alpha = config.input.has_alpha != 0;
  const bool bare = demux && (width != frame.CanvasWidth || height != frame.CanvasHeight);
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  status = WebPDecode(frame.Bytes, frame.Size, &config);
  if (status != VP8_STATUS_OK) ThrowWebpError(status);

  const WebPRGBABuffer& pixels = config.output.u.RGBA;
  const uint32_t canvasWidth = demux ? frame.CanvasWidth : outWidth;
  const uint32_t canvasHeight = demux ? frame.CanvasHeight : outHeight;
  // What the frame leaves of the canvas is transparent.
  const unsigned samples = alpha || bare ? 4 : 3;
  std::vector<uint8_t> rgb(size_t{canvasWidth} * samples);
  sink.Begin(canvasWidth, canvasHeight, samples == 4 ? StoredPixels::Rgba : StoredPixels::Rgb);
  for (uint32_t y = 0; y < canvasHeight; ++y) {
    std::fill(rgb.begin(), rgb.end(), uint8_t{0});
    if (y >= frame.Top && y - frame.Top < outHeight) {
      const uint8_t* row = pixels.rgba + size_t(y - frame.Top) * size_t(pixels.stride);
      uint8_t* out = &rgb[size_t{frame.Left} * samples];
      for (uint32_t x = 0; x < outWidth; ++x, out += samples) {
        const uint8_t* p = row + size_t{x} * (alpha ? 4 : 3);
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        if (samples == 4) out[3] = alpha ? p[3] : 255;
      }
    }
    sink.Row(y, rgb.data());
  }
  sink.End();
}

}  // namespace vexlume
