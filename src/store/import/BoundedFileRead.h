#pragma once
// The files of another client's site list are read into memory up to a bound, so that a huge
// file (or one that is no site list at all) costs no more than that.

#include <cstddef>
#include <string>

// At most `limit` bytes of a regular file into `data`; `whole` tells whether that was all of it.
// False when the path is no regular file or cannot be read.
bool ReadFileUpTo(const std::string& path, std::size_t limit, std::string& data, bool& whole);
