#pragma once
// Stamping the times of a local file from FILETIMEs (100 ns ticks since 1601 UTC).

#include <time.h>

#include <cstdint>
#include <string>

// Sets the access and last-write times of `path` (links followed). A zero time leaves that time
// as it is; every other is set, 1900-01-01 too: a listed date that could not be read is told by
// its precision, which the caller reads and passes as 0. The creation time cannot be set on
// Linux and is ignored. 0; 87 for an empty path, one holding NUL or a time above the 63 bits of a
// FILETIME; or the system error number.
uint32_t SetLocalFileTimes(const std::string& path, uint64_t creationTime, uint64_t lastAccessTime,
                           uint64_t lastWriteTime);

// The two times utimensat takes for these FILETIMEs under the rules of SetLocalFileTimes (a time
// left as it is becomes UTIME_OMIT); false for a time above the 63 bits of a FILETIME.
bool LocalFileTimespecs(uint64_t lastAccessTime, uint64_t lastWriteTime, timespec times[2]);

// The last-write time of a download that did not arrive whole: 1970-01-01 00:00:00 UTC, older
// than any time a listing gives, so the cut file never wins a later comparison of times.
uint32_t MarkLocalFileIncomplete(const std::string& path);
// The same for a file still open: the descriptor is the file itself, wherever its path now leads.
uint32_t MarkOpenFileIncomplete(int file);

// The last-write time of a download that arrived whole with no listed time: now, as its last
// write left it.
uint32_t MarkLocalFileArrived(const std::string& path);
