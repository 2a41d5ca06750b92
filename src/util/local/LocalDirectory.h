#pragma once
// Listing of one local directory.

#include <cstdint>
#include <string_view>
#include <vector>

#include "src/util/local/LocalFindData.h"

inline constexpr uint32_t kListNoMoreFiles = 18;

// Appends every regular file and directory of `directory` (only directories with
// directoriesOnly), "." and ".." included, in the order the file system gives them. Other kinds
// of entry are left out; a symbolic link counts as what it points to, except one that leads
// back to the directory or a folder above it on the way there, which would loop. Returns 18 at
// the normal end, or the error number of the failure.
uint32_t ListLocalDirectory(std::string_view directory, std::vector<LocalFindData>& list,
                            bool directoriesOnly);
