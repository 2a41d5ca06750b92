#pragma once
// Path rules of UNIX-like servers (also MacOS and NetWare): '/' separates, '/' alone is the root.

#include <string>
#include <string_view>
#include <vector>

#include "src/connection/remote/files/FileAttributes.h"

namespace Unix {

bool IsRelativePath(std::string_view text);
// A directory named "/" with an empty path. Always true.
bool MakeRoot(std::string_view path, FileAttributes& item);
// Without one trailing '/', except that "/" stays.
void StripTrailingSlash(std::string_view text, std::string& result);
// The root, then one directory per component; runs of '/' count as one. False unless the text
// begins with '/'.
bool SplitPath(std::string_view text, std::vector<FileAttributes>& components);
inline uint32_t GetComponentKind(std::string_view) {
    return kAttributeDirectory;
}

}  // namespace Unix
