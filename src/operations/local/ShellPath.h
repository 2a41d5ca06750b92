#pragma once
// Finding the local item that a path text names, and its parent.

#include <string>
#include <string_view>

// Makes `text` absolute (below the current directory when relative) and normal, then checks each
// element in turn: each must exist (links followed), and each but the last must be a directory.
// "/" names the root. False for an empty text, one holding NUL, a missing element, or a
// non-directory with elements left after it.
bool ParseShellPath(std::string_view text, std::string& path);

// The parent's absolute path of a normal path; false for the root and an empty path.
bool BindToParentFolder(std::string_view path, std::string& parentPath);
