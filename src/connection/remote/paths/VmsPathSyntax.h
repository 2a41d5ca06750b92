#pragma once
// Path rules of VMS servers: "NODE::DEV:[DIR.SUB]NAME.EXT;VERSION", with '.' between the
// directories inside the brackets.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "src/connection/remote/files/FileAttributes.h"

namespace VMS {

bool IsRelativePath(std::string_view text);
// The new length, or -1 when a directory is appended to a path (or name) without its brackets.
std::ptrdiff_t AppendPath(std::string& path, std::string_view name, bool isDirectory,
                          char separator);
void SplitPath(std::string_view text, std::string& directory, std::string& name, char separator);
// A directory named by the text before the first ':'.
bool MakeRootItem(std::string_view path, FileAttributes& item);
bool PathToComponents(std::string_view path, std::vector<FileAttributes>& components,
                      char separator);
bool GetFullPath(const FileAttributes& item, std::string& result, char separator);
void GetDisplayPathParts(const FileAttributes& item, std::string& directory, std::string& name);

// "NAME.EXT;3" or "SUB.DIR;1" at the start of a listing line: the item becomes a file or a
// directory with that name and version. The index just after the version, or -1.
int ParseVmsNameField(std::string_view line, FileAttributes& item);

}  // namespace VMS
