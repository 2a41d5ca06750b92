#pragma once
// Find data of one local path from the file system, shared by the path and listing helpers.

#include <string>
#include <string_view>

#include "src/util/local/LocalFindData.h"

// Follows symbolic links. False (errno set) when the path cannot be looked up; true with
// attributes 0 for what is neither a regular file nor a directory.
bool StatLocalPath(const std::string& path, std::string_view fileName, LocalFindData& data);

// The same for `name` in the open folder `folder` (a descriptor, or AT_FDCWD), without following
// a symbolic link there: a link gives true with attributes 0, like other kinds. An empty name
// stands for the folder itself.
bool StatLocalPathAt(int folder, const std::string& name, LocalFindData& data);
