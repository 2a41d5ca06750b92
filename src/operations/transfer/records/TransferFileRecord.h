#pragma once
// What a transfer knows of one end of a file.

#include <cstdint>

#include "src/util/local/LocalFindData.h"

struct FileRecord {
    bool exists = false;  // target: exists; source: known
    int64_t size = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    // A listed time may be known only to the minute or the day, or not at all.
    TimePrecision lastWritePrecision = TimePrecision::kSecond;
};

// Whether a remote target exists, as far as its checks could tell.
enum class TargetPresence { Absent, Exists, Unknown };

// What an owner knew of a file's remote target before the transfer began (a compare's listing
// and its SIZE answer): absent, a file of `size` bytes (-1 when not known in bytes), or nothing.
struct KnownTarget {
    TargetPresence presence = TargetPresence::Unknown;
    int64_t size = -1;
};
