#pragma once
// What one item's target holds, as far as this run can tell. A target's size or listing now says
// nothing of who wrote it: an older copy, a file a server kept aside, another version of the
// source all look alike. So every decision about the target (where a reconnect resumes it, what
// becomes of an upload given up part way, whether it arrived) reads this record alone.

#include <cstdint>

#include "src/operations/transfer/records/TransferFileRecord.h"

// A version of a source file: its size in bytes (-1 when unknown) and its last-write time (0 when
// unknown) with what its listing showed of it.
struct SourceVersion {
    int64_t size = -1;
    uint64_t lastWrite = 0;
    TimePrecision lastWritePrecision = TimePrecision::kSecond;
};

// The version `file` is, of `size` bytes.
inline SourceVersion VersionOf(const FileRecord& file, int64_t size) {
    return SourceVersion{size, file.lastWriteTime, file.lastWritePrecision};
}

struct TargetRecord {
    // What the target held before this run wrote there.
    KnownTarget before;
    // This run may have written there: the local file was opened, the server acknowledged the
    // transfer command, or (between two servers) the target was told to store what the source
    // sends it. Bytes 0..writtenUpTo are then the source's (for an upload, what was sent: the
    // server holds at most that much of it).
    bool written = false;
    // The last write was acknowledged (the local file opened, the server's start reply): only
    // then may the target's size say where this run's own bytes end.
    bool acknowledged = false;
    int64_t writtenUpTo = 0;
    SourceVersion source;  // which version those bytes came from
    // The last write taken: its offset, and what the checks just before it said the target held
    // (before the first write, what it held before; after a loss, what the reconnect found).
    int64_t openedAt = 0;
    KnownTarget heldAtOpen;
    bool resumedOwnBytes = false;  // it went on after bytes an earlier write of this run put there
    bool refused = false;  // the server ended the last write with a failure reply of its own
    bool allSent = false;  // every byte went and the server answered success: not yet checked
    bool whole = false;    // confirmed whole
};
