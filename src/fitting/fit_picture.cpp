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
  LinearPicture picture(shown.Width, shown.Height);
  for (uint32_t y = 0; y < shown.Height; ++y)
    for (uint32_t x = 0; x < shown.Width; ++x) {
      const LinearRgb color = ColorValueToLinear(palette[shown.At(x, y)]);
      float* out = picture.At(x, y);
      out[0] = color.Red, out[1] = color.Green, out[2] = color.Blue;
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
      settings.BackgroundEntry ? target.Palette[StoredIndex(*settings.BackgroundEntry)] : *settings.BackgroundColor;
  auto distance = [&](ColorValue color) {
    int64_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int64_t d = int64_t((color >> shift) & 0xFF) - int64_t((wanted >> shift) & 0xFF);
      sum += d * d;
    }
    return sum;
  };
  return distance(target.Palette[kOneBitOnEntry]) < distance(target.Palette[kOneBitOffEntry]) ? 1 : 0;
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
    : Builder_({.PixelsPerLine = settings.PixelsPerLine,
                .MaxLines = settings.MaxLines,
                .Fit = settings.Framing,
                .Gravity = settings.Placement,
                .Pixel = settings.Pixel,
                .Adjustments = settings.Adjustments,
                .Background = BackgroundInLinearLight(settings)}),
      Crop_(settings.Crop),
      Name_(std::move(name)) {}

void SettingsFrame::CheckCrop(uint32_t width, uint32_t height) const {
  const CropRect& crop = *Crop_;
  if (uint64_t{crop.X} + crop.Width > width || uint64_t{crop.Y} + crop.Height > height)
    throw UsageError{"the rectangle of --crop-rect " + std::to_string(crop.X) + "," + std::to_string(crop.Y) + "," +
                     std::to_string(crop.Width) + "," + std::to_string(crop.Height) + " does not lie within the " +
                     SizeText(width, height) + " pixels of the picture \"" + Name_ + "\""};
}

unsigned SettingsFrame::EighthsWanted(uint32_t width, uint32_t height) {
  if (!Crop_) return Builder_.EighthsWanted(width, height);
  CheckCrop(width, height);
  StoredWidth_ = width, StoredHeight_ = height;
  return Builder_.EighthsWanted(Crop_->Width, Crop_->Height);
}

void SettingsFrame::Begin(uint32_t width, uint32_t height) {
  if (!Crop_) return Builder_.Begin(width, height);
  if (StoredWidth_ == 0) {
    CheckCrop(width, height);
    StoredWidth_ = width, StoredHeight_ = height;
  }
  // A picture delivered scaled down keeps the rectangle's place: its edges scaled outwards.
  const auto scaled = [](uint64_t at, uint32_t delivered, uint32_t stored, bool up) {
    return uint32_t(std::min<uint64_t>((at * delivered + (up ? stored - 1 : 0)) / stored, delivered));
  };
  Left_ = scaled(Crop_->X, width, StoredWidth_, false);
  Top_ = scaled(Crop_->Y, height, StoredHeight_, false);
  Right_ = std::max(scaled(uint64_t{Crop_->X} + Crop_->Width, width, StoredWidth_, true), Left_ + 1);
  Bottom_ = std::max(scaled(uint64_t{Crop_->Y} + Crop_->Height, height, StoredHeight_, true), Top_ + 1);
  Right_ = std::min(Right_, width), Bottom_ = std::min(Bottom_, height);
  Builder_.Begin(Right_ - Left_, Bottom_ - Top_);
}

void SettingsFrame::Row(uint32_t y, const uint8_t* rgb) {
  if (!Crop_) return Builder_.Row(y, rgb);
  if (y >= Top_ && y < Bottom_) Builder_.Row(y - Top_, rgb + size_t{Left_} * 3);
}

void SettingsFrame::RowRgba(uint32_t y, const uint8_t* rgba) {
  if (!Crop_) return Builder_.RowRgba(y, rgba);
  if (y >= Top_ && y < Bottom_) Builder_.RowRgba(y - Top_, rgba + size_t{Left_} * 4);
}

void SettingsFrame::RowWide(uint32_t y, const uint16_t* rgba) {
  if (!Crop_) return Builder_.RowWide(y, rgba);
  if (y >= Top_ && y < Bottom_) Builder_.RowWide(y - Top_, rgba + size_t{Left_} * 4);
}

FittedFrame FitFramed(const FramedPicture& framed, const FitSettings& settings, const FitHooks& hooks) {
  const FitTarget target = DisplayableTarget(settings.TargetPalette);
  const DiffusionChoice diffusion{settings.Kernel.value_or(DiffusionKernel::FloydSteinberg),
                                  float(settings.DitherStrength) / 100.0f};
  FittedFrame result;
  if (settings.Depth == PixelDepth::OneBit) {
    result.Fitted = ConvertOneBit(
        FitOneBit(framed.Frame, framed.Covered, target, settings.Dither, diffusion, OneBitBorder(settings, target)),
        target);
  } else {
    FitOptions options;
    options.Registers = settings.Registers;
    options.Dithering = settings.Dither;
    options.Effort = settings.Effort;
    options.TimeLimit = settings.TimeLimit;
    options.ViewingDistance = settings.Distance;
    options.Seed = settings.Seed;
    options.Threads = settings.Threads;
    if (settings.Kernel) options.Kernel = diffusion;
    options.Border = BorderOf(settings, target);
    options.Cancel = hooks.Cancel;
    options.Progress = hooks.Progress;
    if (hooks.Better)
      options.Better = [&](const DisplayLayout& layout) {
        hooks.Better(ConvertLayout(layout, target, settings.Registers));
      };
    const FitResult fit = FitPicture(framed.Frame, framed.Covered, target, options);
    result.Cancelled = fit.Cancelled;
    result.Fitted = ConvertLayout(fit.Layout, target, settings.Registers);
  }
  // What the fit steered by: the picture as seen from the viewing distance.
  result.Difference = ScielabDifference(ShownInLinearLight(result.Fitted.Shown, target.Palette), framed.Frame,
                                        framed.Covered, SamplesPerDegreeAt(settings.Distance), settings.Threads);
  return result;
}

std::string DifferenceLine(double difference, double distance) {
  char text[128];
  std::snprintf(text, sizeof text, "%.2f (mean S-CIELAB CIEDE2000 at %g picture heights)", difference, distance);
  return "Difference: " + std::string(text);
}

std::vector<uint8_t> PreviewPngBytes(const std::string& name, const DisplayPicture& shown, const Palette& palette) {
  return EncodeIndexedPng(name, shown.Width * kPreviewScale, shown.Height * kPreviewScale, palette,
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
                             double(settings.Placement), double(settings.Pixel), settings.Adjustments.Brightness,
                             settings.Adjustments.Contrast, settings.Adjustments.Saturation, settings.Adjustments.Gamma,
                             double(settings.Orient)})
    add(value);
  for (const float channel : BackgroundInLinearLight(settings)) add(channel);
  add(settings.Crop.has_value());
  if (settings.Crop)
    for (const uint32_t value : {settings.Crop->X, settings.Crop->Y, settings.Crop->Width, settings.Crop->Height})
      add(value);
  return key;
}

FramedUpload FramePictureBytes(const std::string& name, std::vector<uint8_t> bytes, const FitSettings& settings) {
  FramedUpload upload{name, {}, {}};
  SettingsFrame frame(settings, name);
  BytesFile file(name, std::move(bytes));
  // By its content, as vexlume-fit reads a file.
  upload.Warnings = ReadPictureColors(file, frame, PictureReading{.Orient = settings.Orient});
  upload.Framed = frame.Take();
  return upload;
}

PictureFit FitFramedUpload(const FramedUpload& upload, const FitSettings& settings, const FitHooks& hooks) {
  const std::string& name = upload.Name;
  const FramedPicture& framed = upload.Framed;
  PictureFit out;
  out.Warnings = upload.Warnings;
  const FittedFrame fit = FitFramed(framed, settings, hooks);
  const FitTarget target = DisplayableTarget(settings.TargetPalette);
  out.Bitmap = BitmapFileBytes(fit.Fitted.Files);
  out.Registers.assign(fit.Fitted.Files.Registers.begin(), fit.Fitted.Files.Registers.end());
  out.InverseCellMap = fit.Fitted.Files.InverseCellMap;
  const std::string stem = name.substr(0, name.size() - ExtensionOf(name).size());
  out.Preview = PreviewPngBytes(stem + "-view.png", fit.Fitted.Shown, target.Palette);
  out.Picture = IndexedPngBytes(stem + "-picture.png", fit.Fitted.Picture);
  if (fit.Fitted.Map.Width() != 0) out.Map = IndexedPngBytes(stem + "-map.png", fit.Fitted.Map);
  out.Report = fit.Fitted.Report;
  out.Report.push_back(DifferenceLine(fit.Difference, settings.Distance));
  out.Difference = fit.Difference;
  out.Cancelled = fit.Cancelled;
  out.FrameWidth = framed.Frame.Width, out.FrameHeight = framed.Frame.Height;
  out.FrameRgb.resize(size_t{out.FrameWidth} * out.FrameHeight * 3);
  for (size_t i = 0; i < out.FrameRgb.size(); ++i) out.FrameRgb[i] = LinearToSrgbByte(framed.Frame.Rgb[i]);
  return out;
}

PictureFit FitPictureBytes(const std::string& name, std::vector<uint8_t> bytes, const FitSettings& settings,
                           const FitHooks& hooks) {
  return FitFramedUpload(FramePictureBytes(name, std::move(bytes), settings), settings, hooks);
}

}  // namespace vexlume
