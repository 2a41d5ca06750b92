#pragma once
// Files that appear whole or not at all: written under a temporary name (mode 0600), synced,
// then put in place.

#include <cstdint>
#include <span>
#include <string>

#include "src/store/isam/FileIo.h"
#include "src/store/isam/IndexedStore.h"

namespace isam {

// Replaces `path` with `bytes`.
Status ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes, int& error);

// Creates `path` holding `bytes`, only when no file of that name exists (AlreadyExists, nothing
// touched). With `lockExclusive` the file is write-locked before its name appears; its handle is
// left in `handle`.
Status CreateFileExclusive(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool lockExclusive, FileHandle& handle, int& error);

}  // namespace isam
