#pragma once
// Copies of a store's files taken byte for byte, without reading them as a store.

#include <string>

#include "src/store/isam/IndexedStore.h"

namespace isam {

// Copies the regular file `source` to `target` (mode 0600). The copy appears whole or not at all
// and never replaces a file: AlreadyExists when `target` exists, nothing touched. CannotOpen when
// `source` cannot be read or is not a regular file.
Status CopyFileExclusive(const std::string& source, const std::string& target, int& error);

// True when both regular files can be read and hold the same bytes.
bool SameFileContents(const std::string& first, const std::string& second);

}  // namespace isam
