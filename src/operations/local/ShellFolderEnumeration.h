#pragma once
// The items of one local folder as ShellFileObjects.

#include <cstdint>
#include <memory>
#include <vector>

#include "src/connection/remote/files/FileSystemObject.h"
#include "src/util/local/LocalDirectory.h"

class ShellFileObject;

// What a failed enumeration returns: the system error number in the low 16 bits.
inline constexpr uint32_t kShellErrorInvalidArgument = 0x80070057;
inline constexpr uint32_t ShellErrorFromWin32(uint32_t error) {
    return error == 0 ? 0 : 0x80070000u | (error & 0xFFFF);
}

// Appends a new object for every regular file and directory in the folder (hidden names
// included, "." and ".." not), with its find data; only directories with foldersOnly. FIFOs,
// sockets, devices and dangling links are left out. A link counts as what it points to, except
// a link to this folder or to one above it on its path, which would lead enumeration round in a
// loop. 0; kShellErrorInvalidArgument when the item is no directory; ShellErrorFromWin32 of the
// listing's error otherwise. Entries left out go to `leftOut` when given (ListLocalDirectory).
uint32_t EnumerateShellFolder(const ShellFileObject& folder,
                              std::vector<std::unique_ptr<FileSystemObject>>& items,
                              bool foldersOnly, std::vector<LeftOutEntry>* leftOut = nullptr);
