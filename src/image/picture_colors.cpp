#include "image/picture_colors.h"

#include "image/gif_reader.h"
#include "image/heif_reader.h"
#include "image/jpeg_reader.h"
#include "image/png_loader.h"
#include "image/tiff_reader.h"
#include "image/webp_reader.h"
#include "io/failure.h"
#include "io/files.h"

namespace vexlume {

namespace {

PictureFileKind KindOfContent(ReadableFile& file) {
  uint8_t start[kFormatSignatureBytes] = {};
  const size_t read = file.ReadAt(0, start, sizeof start);
  if (auto kind = PictureFormatOf(start, read)) return *kind;
  throw Failure(FailureKind::InvalidGraphic, "The file is not a picture of a format that is read",
                std::string(kPictureFormatsRead) + " are read");
}

std::vector<std::string> Decode(ReadableFile& file, PictureFileKind kind, RgbRowSink& sink, PictureReading reading) {
  std::vector<std::string> warnings;
  PictureRows rows(sink, file.Name(), reading);
  switch (kind) {
    case PictureFileKind::Png: warnings = ReadPngColors(file, rows); break;
    case PictureFileKind::Bmp: ReadBmpColors(file, rows); break;
    case PictureFileKind::Jpeg: {
      const JpegEnding ending = ReadJpeg(file, rows);
      if (ending.EndMarkerMissing)
        warnings.push_back("the JPEG file \"" + file.Name() + "\" ends at byte " + std::to_string(ending.FileSize) +
                           " without its end marker; all of its picture is there and is used");
      break;
    }
    case PictureFileKind::Webp: ReadWebp(file, rows); break;
    case PictureFileKind::Gif: ReadGif(file, rows); break;
    case PictureFileKind::Tiff: ReadTiff(file, rows); break;
    case PictureFileKind::Heif: ReadHeif(file, rows); break;
  }
  for (std::string& warning : rows.TakeWarnings()) warnings.push_back(std::move(warning));
  return warnings;
}

// Opens `name` and decodes it as `kind`, or as its content shows when there is none: one open, one
// read of what the decoder needs.
std::vector<std::string> OpenAndDecode(FileSystem& files, const std::string& name, std::optional<PictureFileKind> kind,
                                       RgbRowSink& sink, PictureReading reading) {
  try {
    auto file = ReadWhole(files.OpenForReading(name, OpenFailure::CannotOpenFile), kWholeFileLimit);
    std::vector<std::string> warnings = Decode(*file, kind ? *kind : KindOfContent(*file), sink, reading);
    file->Close();
    return warnings;
  } catch (const Failure& failure) {
    throw failure.NamingFile(name);
  }
}

}  // namespace

std::vector<std::string> ReadPictureColors(FileSystem& files, const std::string& name, PictureFileKind kind,
                                           RgbRowSink& sink, PictureReading reading) {
  return OpenAndDecode(files, name, kind, sink, reading);
}

std::vector<std::string> ReadPictureColors(FileSystem& files, const std::string& name, RgbRowSink& sink,
                                           PictureReading reading) {
  return OpenAndDecode(files, name, std::nullopt, sink, reading);
}

std::vector<std::string> ReadPictureColors(ReadableFile& file, RgbRowSink& sink, PictureReading reading) {
  try {
    return Decode(file, KindOfContent(file), sink, reading);
  } catch (const Failure& failure) {
    throw failure.NamingFile(file.Name());
  }
}

PictureFileKind PictureFileKindOfContent(FileSystem& files, const std::string& name) {
  try {
    auto file = files.OpenForReading(name, OpenFailure::CannotOpenFile);
    const PictureFileKind kind = KindOfContent(*file);
    file->Close();
    return kind;
  } catch (const Failure& failure) {
    throw failure.NamingFile(name);
  }
}

}  // namespace vexlume
