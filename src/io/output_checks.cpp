/*
 * Tests the outputs of a run and throws at the first that cannot be used. RefusePictureTarget
 * judges a target by its name and then by its first bytes, both against kPictureSignatures, and
 * ends in a UsageError. CheckOutputFolders tries the folders and ends in a Failure that carries
 * the system's error.
 */
#include "io/output_checks.h"

#include <algorithm>

#include "io/failure.h"
#include "io/file_names.h"

namespace vexlume {
namespace {

// FormatByContent reads no more than this, so a longer FirstBytes in the table could never match.
constexpr size_t kLongestSignature = 8;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

const PictureSignature* FormatByExtension(const std::string& name) {
  const std::string extension = UpperExtensionOf(name);
  for (const PictureSignature& picture : kPictureSignatures)
    for (const char* known : picture.Extensions)
      if (known != nullptr && UpperCase(known) == extension) return &picture;
  return nullptr;
}

// The picture format the existing file `name` begins with, or nothing (also when it cannot be read:
// then it is no picture that a run could have read either).
const PictureSignature* FormatByContent(FileSystem& files, const std::string& name) {
  const OutputTarget target = files.Inspect(name);
  // Streams such as a FIFO are left out before anything is opened, as they keep no content to
  // overwrite.
  if (target.Kind == TargetKind::Missing || target.Device) return nullptr;
  if (!files.IsExistingFile(name)) return nullptr;
  uint8_t first[kLongestSignature] = {};
  size_t read = 0;
  try {
    auto file = files.OpenForReading(name, OpenFailure::InOutError);
    read = file->ReadAt(0, first, sizeof first);
    file->Close();
  } catch (const Failure&) {
    return nullptr;
  }
  // Limited to the bytes read: a file of 3 bytes is compared as 3, without the zeros that fill the
  // rest of the buffer.
  const std::string_view begins(reinterpret_cast<const char*>(first), read);
  for (const PictureSignature& picture : kPictureSignatures)
    if (begins.starts_with(picture.FirstBytes)) return &picture;
  return nullptr;
}

}  // namespace

void RefusePictureTarget(FileSystem& files, const NamedOutput& bitmap) {
  // The name is refused even when no such file exists; the content test below catches a picture
  // under another extension.
  if (FormatByExtension(bitmap.Name))
    throw UsageError{"the " + bitmap.Role + " " + Quoted(bitmap.Name) + " has the extension \"" +
                     ExtensionOf(bitmap.Name) + "\" of a picture; display files are never written under a picture's name"};
  if (const PictureSignature* picture = FormatByContent(files, bitmap.Name))
    throw UsageError{"the " + bitmap.Role + " " + Quoted(bitmap.Name) + " is a " + picture->Format +
                     " picture; display files are never written over a picture"};
}

void CheckOutputFolders(FileSystem& files, const std::vector<NamedOutput>& outputs) {
  std::vector<std::string> checked;
  for (const NamedOutput& output : outputs) {
    if (files.Inspect(output.Name).Kind == TargetKind::OtherFile) continue;
    // Each folder once: the companions lie beside the bitmap file.
    const std::string folder = FolderPartOf(output.Name);
    // Folders are compared as text, so "out/" and "./out/" are each tried.
    if (std::find(checked.begin(), checked.end(), folder) != checked.end()) continue;
    checked.push_back(folder);
    const FolderCheck check = files.CheckFolderOf(output.Name);
    std::string what;
    switch (check.State) {
      // Goes on with the next output, as `continue` acts on the loop and not on the switch; the
      // other states set `what` and reach the throw.
      case FolderState::Usable: continue;
      case FolderState::Missing: what = "does not exist"; break;
      case FolderState::NotAFolder: what = "is not a folder"; break;
      case FolderState::NoTemporary: what = "is not writable"; break;
    }
    throw SystemFailure(check.ErrorNumber, FileOperation::Create)
        .NamingFile(output.Name)
        .WithDetail("the folder of the " + output.Role + ", " + Quoted(check.Folder) + ", " + what);
  }
}

// Kind alone would not tell: a symbolic link to a regular file is an OtherFile too, but no Device.
bool IsDeviceTarget(FileSystem& files, const std::string& name) { return files.Inspect(name).Device; }

}  // namespace vexlume
