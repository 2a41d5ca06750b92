#pragma once
// Path rules of DOS-like servers: drive roots ("C:") and network roots ("\\server"), with a
// backslash or '/' as separator.

#include <string>
#include <string_view>
#include <vector>

#include "src/connection/remote/files/FileAttributes.h"

namespace MSDOS {

// The text up to and including its first ':', which must stand at index 1 or later. justRoot:
// the text is the root or the root and one separator.
bool ParseDriveRoot(std::string_view text, std::string& root, bool& justRoot);
// Two backslashes (or two '/') and a server name: the text up to the next separator. justRoot:
// nothing but at most one separator follows the server name.
bool ParseUncRoot(std::string_view text, std::string& root, bool& justRoot);
bool IsRelativePath(std::string_view text);
// The root's length, or -1 when the path has none.
int MakeRootItem(std::string_view path, FileAttributes& item);
// The new length, or -1 when an absolute name meets a path without a root (the path is left as
// it was).
std::ptrdiff_t AppendPath(std::string& path, std::string_view name, char separator);
void SplitPath(std::string_view text, std::string& directory, std::string& name);
void CanonicalizePath(std::string_view text, std::string& result);
// False when the item's name is absolute and its path has no root.
bool GetFullPath(const FileAttributes& item, std::string& result, char separator);
bool PathToComponents(std::string_view path, std::vector<FileAttributes>& components);
inline uint32_t GetComponentKind(std::string_view) {
    return kAttributeDirectory;
}
void GetNameOrFullPath(const FileAttributes& item, std::string& result, bool full);

}  // namespace MSDOS
