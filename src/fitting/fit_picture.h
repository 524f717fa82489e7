// The fit of one picture, from its colours to every file that it gives, with nothing read from or
// written to the machine's files: vexlume-fit reads the picture and writes what it was asked for, the
// studio takes the picture from a request and answers with the bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "image/image.h"
#include "fitting/fit_files.h"
#include "fitting/fit_settings.h"

namespace vexlume {

// The picture framed as the settings ask: cut to their crop rectangle, if any, then resampled into
// the frame. A crop rectangle that is not inside the picture is a UsageError naming `name`.
class SettingsFrame final : public RgbRowSink {
 public:
  SettingsFrame(const FitSettings& settings, std::string name);
  unsigned EighthsWanted(uint32_t width, uint32_t height) override;
  void Begin(uint32_t width, uint32_t height) override;
  void Row(uint32_t y, const uint8_t* rgb) override;
  bool TakesAlpha() const override { return Builder_.TakesAlpha(); }
  void RowRgba(uint32_t y, const uint8_t* rgba) override;
  bool TakesWide() const override { return Builder_.TakesWide(); }
  void RowWide(uint32_t y, const uint16_t* rgba) override;
  FramedPicture Take() { return Builder_.Take(); }

 private:
  void CheckCrop(uint32_t width, uint32_t height) const;

  FrameBuilder Builder_;
  std::optional<CropRect> Crop_;
  std::string Name_;
  uint32_t StoredWidth_ = 0, StoredHeight_ = 0;
  // The rectangle in the pixels as delivered (a JPEG may come scaled down).
  uint32_t Left_ = 0, Top_ = 0, Right_ = 0, Bottom_ = 0;
};

// What the fit reports on its way, and how it is stopped.
struct FitHooks {
  std::function<void(double)> Progress;       // fraction done
  const std::atomic<bool>* Cancel = nullptr;  // when set, the search stops with its best so far
  // Each better result of the search as it is found (two-bit pictures; the final result is not
  // repeated): what a watcher can show while it goes on. It never changes the result.
  std::function<void(const FitFiles&)> Better;
};

struct FittedFrame {
  FitFiles Fitted;
  double Difference = 0;  // the measure of what the display shows against the frame
  bool Cancelled = false;
};

// The fit of a framed picture, converted and measured.
FittedFrame FitFramed(const FramedPicture& framed, const FitSettings& settings, const FitHooks& hooks);

// The line of standard output that reports the difference, measured at `distance` picture heights.
std::string DifferenceLine(double difference, double distance);

// What vexlume-view draws of the display's picture, as the bytes of a PNG file named `name`.
std::vector<uint8_t> PreviewPngBytes(const std::string& name, const DisplayPicture& shown, const Palette& palette);

struct PictureFit {
  // The three display files, as vexlume-fit writes them.
  std::vector<uint8_t> Bitmap, Registers, InverseCellMap;
  // The PNG files of --preview, --picture and --map (no map for a one-bit picture).
  std::vector<uint8_t> Preview, Picture, Map;
  // What vexlume-fit prints: the conversion's lines and the difference's.
  std::vector<std::string> Report;
  // What the user should be told of a picture read all the same, without "Warning: ".
  std::vector<std::string> Warnings;
  double Difference = 0;
  bool Cancelled = false;
  // The frame as the fit saw it, in sRGB bytes, a row after another.
  uint32_t FrameWidth = 0, FrameHeight = 0;
  std::vector<uint8_t> FrameRgb;
};

// A picture file's colours framed, and what the user should be told of it.
struct FramedUpload {
  std::string Name;
  FramedPicture Framed;
  std::vector<std::string> Warnings;
};

// What of `settings` (and the picture's name, which its warnings and failures use) the framing of a
// picture depends on, as text: two settings with the same key frame the same bytes alike.
std::string FramingKey(const std::string& name, const FitSettings& settings);

// Reads the picture file `name` held in `bytes` into the frame; fails as FitPictureBytes does.
FramedUpload FramePictureBytes(const std::string& name, std::vector<uint8_t> bytes, const FitSettings& settings);

// The fit of a picture so framed, with every file it gives.
PictureFit FitFramedUpload(const FramedUpload& upload, const FitSettings& settings, const FitHooks& hooks);

// The whole fit of the picture file `name` held in `bytes`; its kind comes from its content. Fails as
// vexlume-fit fails on the same file: the decoders' failures naming the file.
PictureFit FitPictureBytes(const std::string& name, std::vector<uint8_t> bytes, const FitSettings& settings,
                           const FitHooks& hooks);

}  // namespace vexlume
