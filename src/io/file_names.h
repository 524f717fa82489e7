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

// An ASCII upper-cased copy.
std::string UpperCase(std::string text);

}  // namespace vexlume
