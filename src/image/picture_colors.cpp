#include "image/picture_colors.h"

#include "image/jpeg_reader.h"
#include "image/png_loader.h"
#include "io/failure.h"
#include "io/file_names.h"
#include "io/files.h"

namespace vexlume {

std::optional<PictureFileKind> PictureFileKindOf(const std::string& name) {
  const std::string extension = UpperExtensionOf(name);
  if (extension == ".PNG") return PictureFileKind::Png;
  if (extension == ".BMP") return PictureFileKind::Bmp;
  if (extension == ".JPG" || extension == ".JPEG") return PictureFileKind::Jpeg;
  return std::nullopt;
}

void ReadPictureColors(FileSystem& files, const std::string& name, PictureFileKind kind, RgbRowSink& sink) {
  try {
    auto file = ReadWhole(files.OpenForReading(name, OpenFailure::CannotOpenFile), kWholeFileLimit);
    switch (kind) {
      case PictureFileKind::Png: ReadPngColors(*file, sink); break;
      case PictureFileKind::Bmp: ReadBmpColors(*file, sink); break;
      case PictureFileKind::Jpeg: ReadJpeg(*file, sink); break;
    }
    file->Close();
  } catch (const Failure& failure) {
    throw failure.NamingFile(name);
  }
}

}  // namespace vexlume
