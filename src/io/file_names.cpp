/*
 * Cuts file names apart by plain text search, without asking the file system. The extension
 * functions share one search for the deciding dot; npos from it means there is none.
 */
#include "io/file_names.h"

namespace vexlume {
namespace {
// Where the extension starts, or npos.
size_t ExtensionStart(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return dot;
  // In "dir.d/pic" the last dot is at 3 and a separator follows at 5, so the dot belongs to the
  // folder.
  if (name.find_first_of("/\\:", dot) != std::string::npos) return std::string::npos;
  return dot;
}
}  // namespace

std::string ExtensionOf(const std::string& name) {
  const size_t start = ExtensionStart(name);
  return start == std::string::npos ? std::string() : name.substr(start);
}

std::string UpperExtensionOf(const std::string& name) { return UpperCase(ExtensionOf(name)); }

std::string ChangeExtension(const std::string& name, const std::string& extension) {
  // npos as the length makes substr keep the whole name, so this becomes a plain append.
  return name.substr(0, ExtensionStart(name)) + extension;
}

std::string FolderPartOf(const std::string& name) {
  const size_t end = name.find_last_of(kFolderEnds);
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace vexlume
