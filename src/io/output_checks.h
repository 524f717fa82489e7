// What is checked of a run's outputs before any of its work is done: that no display file would
// take the place of a picture, and that every output's folder can take it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/files.h"

namespace vexlume {

// The pictures that the programs read: how each file begins, and the extensions it goes by (written
// in lower case, recognised in any case). A format that the programs learn to read goes here.
struct PictureSignature {
  const char* Format;
  std::string_view FirstBytes;
  std::array<const char*, 2> Extensions;
};
inline constexpr PictureSignature kPictureSignatures[] = {
    {"BMP", std::string_view("BM", 2), {".bmp", nullptr}},
    {"PNG", std::string_view("\x89PNG\r\n\x1a\n", 8), {".png", nullptr}},
    {"JPEG", std::string_view("\xff\xd8\xff", 3), {".jpg", ".jpeg"}},
};

// Throws UsageError when the bitmap file `bitmap` has a picture's extension, or names an existing
// file whose first bytes are those of a picture: a run would put display files in a picture's place
// (as when a second picture name is taken for the output). Refusing the bitmap name refuses its
// companions with it.
void RefusePictureTarget(FileSystem& files, const NamedOutput& bitmap);

// Throws EInOutError, before anything is read, for the first of `outputs` that cannot be staged: its
// folder does not exist, is not a folder, or is not writable. The message names the output, the
// folder and which of these failed. An output that stands as a device, a FIFO, a link or anything
// else that is written directly, not replaced, needs no room beside it and is not checked.
void CheckOutputFolders(FileSystem& files, const std::vector<NamedOutput>& outputs);

// True when `name` is a character device or a FIFO (also behind a link), such as /dev/null: a stream
// that takes the bitmap alone, with no companion files beside it.
bool IsDeviceTarget(FileSystem& files, const std::string& name);

}  // namespace vexlume
