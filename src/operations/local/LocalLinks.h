#pragma once
// Symbolic links where a transfer writes. A local target that is a link, dangling or not, is
// never written through: the link could lead out of the target folder.

#include <string>

// True when the last element of the path is a symbolic link.
bool IsLocalSymbolicLink(const std::string& path);
