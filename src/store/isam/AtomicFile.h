#pragma once
// Files that appear whole or not at all: written under a temporary name (mode 0600), synced,
// then put in place. A temporary file is the target's name plus "." and six letters or digits,
// and is locked by its writer for as long as it exists under that name.

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

#include "src/store/isam/FileIo.h"
#include "src/store/isam/IndexedStore.h"

namespace isam {

// Replaces `path` with `bytes`.
Status ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes, int& error);

// Creates `path` holding `bytes`, only when no file of that name exists (AlreadyExists, nothing
// touched).
Status CreateFileExclusive(const std::string& path, std::span<const std::uint8_t> bytes,
                           int& error);

// A file of `bytes` under a new temporary name beside `path` (in `name`), synced and locked
// through `handle`: the start of a file that appears once it is complete.
Status CreateTemporary(const std::string& path, std::span<const std::uint8_t> bytes,
                       FileHandle& handle, std::string& name, int& error);
// Gives the temporary file `name` the name `path` unless a file of that name exists
// (AlreadyExists, nothing touched), durably, and removes the temporary name.
Status PublishTemporary(const std::string& name, const std::string& path, int& error);

// Removes the temporary files that writes to `path` + ".dat" or ".idx" left when they were
// killed: those no live process holds locked. The caller holds the store's write lock; `data`
// is the data file (a temporary name of it is only a second link).
void RemoveLeftoverTemporaries(const std::string& path, const struct stat& data);

}  // namespace isam
