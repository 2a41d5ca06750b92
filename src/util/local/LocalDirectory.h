#pragma once
// Listing of one local directory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/util/local/LocalFindData.h"

inline constexpr uint32_t kListNoMoreFiles = 18;

// Why a listing left an entry out: it is no file or folder (a FIFO, socket or device, or a link
// to one), a link back to the folder or one above it (which would loop), or it could not be
// looked up (a link that leads nowhere, a folder that may be listed but not searched).
enum class LeftOutReason { NotAFile, LoopingLink, Unreadable };
struct LeftOutEntry {
    std::string name;
    LeftOutReason reason = LeftOutReason::NotAFile;
    uint32_t error = 0;  // Unreadable: the system error number
};

// Appends every regular file and directory of `directory` (only directories with
// directoriesOnly), "." and ".." included, in the order the file system gives them. Other kinds
// of entry are left out; a symbolic link counts as what it points to, except one that leads
// back to the directory or a folder above it on the way there, which would loop. Entries left
// out (but "." and "..", and non-directories with directoriesOnly) go to `leftOut` when given.
// Returns 18 at the normal end, or the error number of the failure.
uint32_t ListLocalDirectory(std::string_view directory, std::vector<LocalFindData>& list,
                            bool directoriesOnly, std::vector<LeftOutEntry>* leftOut = nullptr);
