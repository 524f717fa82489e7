// Any picture file as sRGB colours, a row at a time: what vexlume-fit starts from. PNG of every kind,
// BMP of 4, 8 (uncompressed and RLE), 24 and 32 bits, JPEG, WebP, GIF, TIFF and HEIF (HEIC, AVIF); the
// format is chosen by the file's content (PictureFormatOf), or named by the caller.
#pragma once

#include <string>
#include <vector>

#include "image/picture_format.h"
#include "image/picture_rows.h"

namespace vexlume {

class FileSystem;
class ReadableFile;

// By the file's first bytes (PictureFormatOf). A file that cannot be opened fails with EFOpenError; one
// of no format read with EInvalidGraphic, naming the file and the formats that are read.
PictureFileKind PictureFileKindOfContent(FileSystem& files, const std::string& name);

// Opens, reads and closes the picture file `name` into `sink`: upright as its orientation says (unless
// `reading` keeps the stored rows), its colours made sRGB from its colour profile, a transparent
// picture's rows with their alpha. A file that cannot be opened fails with
// EFOpenError; a damaged or unsupported one with its decoder's failure (EInvalidGraphic, EPngError,
// EJpegError, EWebpError, EGifError, ETiffError, EHeifError); one too large to read with
// EPictureTooLarge. Every failure names the file. Returns what the user should be told of a picture
// that was read all the same (a JPEG file that lacks only its end marker, a colour profile that cannot
// be used): one line each, naming the
// file, without the "Warning: " that the program puts before it and without a line end.
std::vector<std::string> ReadPictureColors(FileSystem& files, const std::string& name, PictureFileKind kind,
                                           RgbRowSink& sink, PictureReading reading = {});
// The same, of the format that the file's content shows (PictureFileKindOfContent), from one open of
// the file.
std::vector<std::string> ReadPictureColors(FileSystem& files, const std::string& name, RgbRowSink& sink,
                                           PictureReading reading = {});
// The same, from a file already open (a picture held in memory, say); failures name the file.
std::vector<std::string> ReadPictureColors(ReadableFile& file, RgbRowSink& sink, PictureReading reading = {});

// The BMP reader's part of it: 4- and 8-bit pictures by their palette colours, 24- and 32-bit ones
// (bit fields too) directly, a 32-bit one with its alpha where its header has an alpha mask (or its
// fourth bytes are not all 0); other pixel sizes fail with EInvalidGraphic.
void ReadBmpColors(ReadableFile& file, PictureRows& rows);

}  // namespace vexlume
