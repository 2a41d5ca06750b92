#pragma once
// Local path texts: relative or absolute, completed, split and joined, and the current
// directory. "/" is the only separator and the root; there are no drive letters.

#include <cstddef>
#include <string>
#include <string_view>

// The directory (without a trailing "/" unless it is the root) and the name.
void SplitLocalPath(std::string_view path, std::string& directory, std::string& name);
// Appends one element below the path; the new length.
std::size_t JoinPath(std::string& path, std::string_view name);
// A non-empty text that does not begin with "/".
bool IsRelativeLocalPath(std::string_view text);
// An absolute path as it is; a relative one taken from an absolute base, its "." and ".."
// resolved as the system reads them (they may lead above the base; ".." after a symbolic link
// leaves what the link names), a trailing "/" kept. False, with an empty result, for an empty
// path or a relative path without an absolute base.
bool MakeAbsoluteLocalPath(std::string_view path, std::string_view base, std::string& result);
// The process's current directory, however long; false with an empty result when it cannot be
// read (removed, or a part of it not searchable).
bool GetCurrentDirectoryPath(std::string& path);
