#include "fitting/fit_picture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "fit/fit.h"
#include "image/image.h"
#include "io/failure.h"
#include "io/file_names.h"
#include "io/files.h"

namespace vexlume {
namespace {

// What the preview enlarges by: vexlume-view's default, the display's proportions.
constexpr unsigned kPreviewScale = 2;

LinearPicture ShownInLinearLight(const DisplayPicture& shown, const Palette& palette) {
  LinearPicture picture(shown.width, shown.height);
  for (uint32_t y = 0; y < shown.height; ++y)
    for (uint32_t x = 0; x < shown.width; ++x) {
      const LinearRgb color = ColorValueToLinear(palette[shown.At(x, y)]);
      float* out = picture.At(x, y);
      out[0] = color.red, out[1] = color.green, out[2] = color.blue;
    }
  return picture;
}

uint8_t BorderOf(const FitSettings& settings, const FitTarget& target) {
  if (settings.BackgroundEntry) return BorderEntryOfNumber(target, *settings.BackgroundEntry);
  return BorderEntry(target, settings.BackgroundColor.value_or(0x000000));
}

// One bit a pixel has two colours: the border is the one nearer to the colour asked for; unasked,
// the darker one.
std::optional<uint8_t> OneBitBorder(const FitSettings& settings, const FitTarget& target) {
  if (!settings.BackgroundEntry && !settings.BackgroundColor) return std::nullopt;
  const ColorValue wanted =
      settings.BackgroundEntry ? target.palette[StoredIndex(*settings.BackgroundEntry)] : *settings.BackgroundColor;
  auto distance = [&](ColorValue color) {
    int64_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int64_t d = int64_t((color >> shift) & 0xFF) - int64_t((wanted >> shift) & 0xFF);
      sum += d * d;
    }
    return sum;
  };
  return distance(target.palette[kOneBitOnEntry]) < distance(target.palette[kOneBitOffEntry]) ? 1 : 0;
}

// The colour asked for with --background, in linear light: a transparent picture is drawn over it.
std::array<float, 3> BackgroundInLinearLight(const FitSettings& settings) {
  const ColorValue color = settings.BackgroundEntry ? settings.TargetPalette[StoredIndex(*settings.BackgroundEntry)]
                                                    : settings.BackgroundColor.value_or(0x000000);
  const std::array<float, 256>& table = SrgbToLinearTable();
  return {table[color & 0xFF], table[(color >> 8) & 0xFF], table[(color >> 16) & 0xFF]};
}

std::string SizeText(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

SettingsFrame::SettingsFrame(const FitSettings& settings, std::string name)
    : builder_({.pixelsPerLine = settings.PixelsPerLine,
                .maxLines = settings.MaxLines,
                .fit = settings.Framing,
                .gravity = settings.Placement,
                .pixel = settings.Pixel,
                .adjustments = settings.Adjustments,
                .background = BackgroundInLinearLight(settings)}),
      crop_(settings.Crop),
      name_(std::move(name)) {}

void SettingsFrame::CheckCrop(uint32_t width, uint32_t height) const {
  const CropRect& crop = *crop_;
  if (uint64_t{crop.x} + crop.width > width || uint64_t{crop.y} + crop.height > height)
    throw UsageError{"the rectangle of --crop-rect " + std::to_string(crop.x) + "," + std::to_string(crop.y) + "," +
                     std::to_string(crop.width) + "," + std::to_string(crop.height) + " does not lie within the " +
                     SizeText(width, height) + " pixels of the picture \"" + name_ + "\""};
}

unsigned SettingsFrame::EighthsWanted(uint32_t width, uint32_t height) {
  if (!crop_) return builder_.EighthsWanted(width, height);
  CheckCrop(width, height);
  storedWidth_ = width, storedHeight_ = height;
  return builder_.EighthsWanted(crop_->width, crop_->height);
}

void SettingsFrame::Begin(uint32_t width, uint32_t height) {
  if (!crop_) return builder_.Begin(width, height);
  if (storedWidth_ == 0) {
    CheckCrop(width, height);
    storedWidth_ = width, storedHeight_ = height;
  }
  // A picture delivered scaled down keeps the rectangle's place: its edges scaled outwards.
  const auto scaled = [](uint64_t at, uint32_t delivered, uint32_t stored, bool up) {
    return uint32_t(std::min<uint64_t>((at * delivered + (up ? stored - 1 : 0)) / stored, delivered));
  };
  left_ = scaled(crop_->x, width, storedWidth_, false);
  top_ = scaled(crop_->y, height, storedHeight_, false);
  right_ = std::max(scaled(uint64_t{crop_->x} + crop_->width, width, storedWidth_, true), left_ + 1);
  bottom_ = std::max(scaled(uint64_t{crop_->y} + crop_->height, height, storedHeight_, true), top_ + 1);
  right_ = std::min(right_, width), bottom_ = std::min(bottom_, height);
  builder_.Begin(right_ - left_, bottom_ - top_);
}

void SettingsFrame::Row(uint32_t y, const uint8_t* rgb) {
  if (!crop_) return builder_.Row(y, rgb);
  if (y >= top_ && y < bottom_) builder_.Row(y - top_, rgb + size_t{left_} * 3);
}

void SettingsFrame::RowRgba(uint32_t y, const uint8_t* rgba) {
  if (!crop_) return builder_.RowRgba(y, rgba);
  if (y >= top_ && y < bottom_) builder_.RowRgba(y - top_, rgba + size_t{left_} * 4);
}

void SettingsFrame::RowWide(uint32_t y, const uint16_t* rgba) {
  if (!crop_) return builder_.RowWide(y, rgba);
  if (y >= top_ && y < bottom_) builder_.RowWide(y - top_, rgba + size_t{left_} * 4);
}

FittedFrame FitFramed(const FramedPicture& framed, const FitSettings& settings, const FitHooks& hooks) {
  const FitTarget target = DisplayableTarget(settings.TargetPalette);
  const DiffusionChoice diffusion{settings.Kernel.value_or(DiffusionKernel::FloydSteinberg),
                                  float(settings.DitherStrength) / 100.0f};
  FittedFrame result;
  if (settings.Depth == PixelDepth::OneBit) {
    result.fitted = ConvertOneBit(
        FitOneBit(framed.frame, framed.covered, target, settings.Dither, diffusion, OneBitBorder(settings, target)),
        target);
  } else {
    FitOptions options;
    options.registers = settings.Registers;
    options.dithering = settings.Dither;
    options.effort = settings.Effort;
    options.timeLimit = settings.TimeLimit;
    options.viewingDistance = settings.Distance;
    options.seed = settings.Seed;
    options.threads = settings.Threads;
    if (settings.Kernel) options.kernel = diffusion;
    options.border = BorderOf(settings, target);
    options.cancel = hooks.cancel;
    options.progress = hooks.progress;
    if (hooks.better)
      options.better = [&](const DisplayLayout& layout) {
        hooks.better(ConvertLayout(layout, target, settings.Registers));
      };
    const FitResult fit = FitPicture(framed.frame, framed.covered, target, options);
    result.cancelled = fit.cancelled;
    result.fitted = ConvertLayout(fit.layout, target, settings.Registers);
  }
  // What the fit steered by: the picture as seen from the viewing distance.
  result.difference = ScielabDifference(ShownInLinearLight(result.fitted.shown, target.palette), framed.frame,
                                        framed.covered, SamplesPerDegreeAt(settings.Distance), settings.Threads);
  return result;
}

std::string DifferenceLine(double difference, double distance) {
  char text[128];
  std::snprintf(text, sizeof text, "%.2f (mean S-CIELAB CIEDE2000 at %g picture heights)", difference, distance);
  return "Difference: " + std::string(text);
}

std::vector<uint8_t> PreviewPngBytes(const std::string& name, const DisplayPicture& shown, const Palette& palette) {
  return EncodeIndexedPng(name, shown.width * kPreviewScale, shown.height * kPreviewScale, palette,
                          [&](uint32_t y, uint8_t* row) { ScaledRow(shown, kPreviewScale, y, row); });
}

std::string FramingKey(const std::string& name, const FitSettings& settings) {
  // Everything SettingsFrame and the reading are given, the decimals to the bit.
  std::string key = name;
  const auto add = [&](double value) {
    char text[40];
    std::snprintf(text, sizeof text, "|%a", value);
    key += text;
  };
  for (const double value : {double(settings.PixelsPerLine), double(settings.MaxLines), double(settings.Framing),
                             double(settings.Placement), double(settings.Pixel), settings.Adjustments.brightness,
                             settings.Adjustments.contrast, settings.Adjustments.saturation, settings.Adjustments.gamma,
                             double(settings.Orient)})
    add(value);
  for (const float channel : BackgroundInLinearLight(settings)) add(channel);
  add(settings.Crop.has_value());
  if (settings.Crop)
    for (const uint32_t value : {settings.Crop->x, settings.Crop->y, settings.Crop->width, settings.Crop->height})
      add(value);
  return key;
}

FramedUpload FramePictureBytes(const std::string& name, std::vector<uint8_t> bytes, const FitSettings& settings) {
  FramedUpload upload{name, {}, {}};
  SettingsFrame frame(settings, name);
  BytesFile file(name, std::move(bytes));
  // By its content, as vexlume-fit reads a file.
  upload.warnings = ReadPictureColors(file, frame, PictureReading{.orient = settings.Orient});
  upload.framed = frame.Take();
  return upload;
}

PictureFit FitFramedUpload(const FramedUpload& upload, const FitSettings& settings, const FitHooks& hooks) {
  const std::string& name = upload.name;
  const FramedPicture& framed = upload.framed;
  PictureFit out;
  out.warnings = upload.warnings;
  const FittedFrame fit = FitFramed(framed, settings, hooks);
  const FitTarget target = DisplayableTarget(settings.TargetPalette);
  out.bitmap = BitmapFileBytes(fit.fitted.files);
  out.registers.assign(fit.fitted.files.registers.begin(), fit.fitted.files.registers.end());
  out.InverseCellMap = fit.fitted.files.InverseCellMap;
  const std::string stem = name.substr(0, name.size() - ExtensionOf(name).size());
  out.preview = PreviewPngBytes(stem + "-view.png", fit.fitted.shown, target.palette);
  out.picture = IndexedPngBytes(stem + "-picture.png", fit.fitted.picture);
  if (fit.fitted.map.Width() != 0) out.map = IndexedPngBytes(stem + "-map.png", fit.fitted.map);
  out.report = fit.fitted.report;
  out.report.push_back(DifferenceLine(fit.difference, settings.Distance));
  out.difference = fit.difference;
  out.cancelled = fit.cancelled;
  out.frameWidth = framed.frame.width, out.frameHeight = framed.frame.height;
  out.frameRgb.resize(size_t{out.frameWidth} * out.frameHeight * 3);
  for (size_t i = 0; i < out.frameRgb.size(); ++i) out.frameRgb[i] = LinearToSrgbByte(framed.frame.rgb[i]);
  return out;
}

PictureFit FitPictureBytes(const std::string& name, std::vector<uint8_t> bytes, const FitSettings& settings,
                           const FitHooks& hooks) {
  return FitFramedUpload(FramePictureBytes(name, std::move(bytes), settings), settings, hooks);
}

}  // namespace vexlume
