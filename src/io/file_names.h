// File-name extensions. The extension of a name is its last "." and all that follows, provided that
// no directory separator ("/" or "\") and no drive colon follows that "."; otherwise it has none.
#pragma once

#include <string>

namespace vexlume {

// The extension with its ".", or "" when the name has none.
std::string ExtensionOf(const std::string& name);

// The extension, upper-cased (ASCII), for comparing with ".PNG" and ".BMP".
std::string UpperExtensionOf(const std::string& name);

// `name` with its extension replaced by `extension` (which starts with "."), or with `extension`
// appended when it has none.
std::string ChangeExtension(const std::string& name, const std::string& extension);

// What ends the folder part of a file's name on this system: "/", and on Windows a backslash or a
// drive's colon as well.
#ifdef _WIN32
inline constexpr const char* kFolderEnds = "/\\:";
#else
inline constexpr const char* kFolderEnds = "/";
#endif

// The folder part of `name` with what ends it ("dir/" of "dir/a.mic"), or "" for a name in the
// working folder.
std::string FolderPartOf(const std::string& name);

// An ASCII upper-cased copy.
std::string UpperCase(std::string text);

}  // namespace vexlume
