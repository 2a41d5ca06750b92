/*
 * Looks up one path with statx and turns the answer into a LocalFindData. Both public functions
 * end in StatAt and differ in the base folder and the flags they pass. StatAt sorts the mode into
 * directory, regular file or neither, and sends the times through ToFileTime.
 */
#include "src/util/local/LocalFileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace {

// FILETIME ticks of 1970-01-01 UTC.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;

// A time before 1970 is subtracted from the epoch: -1 s with 500000000 ns gives the epoch -
// 10000000 + 5000000 ticks. Times before 1601 become 0, since the unsigned difference would wrap.
uint64_t ToFileTime(int64_t seconds, uint32_t nanoseconds) {
    if (seconds < 0) {
        int64_t before = -seconds * 10000000LL;
        return static_cast<uint64_t>(before) >= kUnixEpochTicks
                   ? 0
                   : kUnixEpochTicks - static_cast<uint64_t>(before) + nanoseconds / 100;
    }
    return kUnixEpochTicks + static_cast<uint64_t>(seconds) * 10000000ULL + nanoseconds / 100;
}

bool StatAt(int folder, const char* path, int flags, std::string_view fileName,
            LocalFindData& data) {
    struct statx st {};
    if (::statx(folder, path, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        return false;
    }
    // Reset only after statx succeeded, so a failed lookup leaves the caller's record as it was.
    data = LocalFindData();
    if (S_ISDIR(st.stx_mode)) {
        data.attributes = kLocalAttributeDirectory;
    } else if (S_ISREG(st.stx_mode)) {
        data.attributes = kLocalAttributeNormal;
        data.size = st.stx_size;
    }
    data.lastWriteTime = ToFileTime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
    data.lastAccessTime = ToFileTime(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
    // Not every file system records a birth time; the returned mask tells whether the field was
    // filled.
    data.creationTime = (st.stx_mask & STATX_BTIME) != 0
                            ? ToFileTime(st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
                            : data.lastWriteTime;
    data.fileName.assign(fileName);
    return true;
}

}  // namespace

bool StatLocalPath(const std::string& path, std::string_view fileName, LocalFindData& data) {
    return StatAt(AT_FDCWD, path.c_str(), 0, fileName, data);
}

bool StatLocalPathAt(int folder, const std::string& name, LocalFindData& data) {
    return StatAt(folder, name.c_str(), name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW, name,
                  data);
}
