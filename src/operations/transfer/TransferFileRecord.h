#pragma once
// What a transfer knows of one end of a file.

#include <cstdint>

struct FileRecord {
    bool exists = false;  // target: exists; source: known
    int64_t size = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
};
