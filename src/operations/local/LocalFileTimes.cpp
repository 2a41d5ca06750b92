/*
 * Turns FILETIMEs into the timespec pair that utimensat takes, and applies it to a path or an open
 * descriptor. SetLocalFileTimes converts both times before it touches the file, so a time out of
 * range changes nothing. The marking functions bypass the conversion and write just the last-write
 * time, with the access time omitted. Failures of the system calls come back through
 * fileErrorFromErrno.
 */
#include "src/operations/local/LocalFileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/Clock.h"
#include "platform/ErrorNumbers.h"

namespace {

timespec ToTimespec(uint64_t fileTime) {
    timespec ts{};
    if (fileTime == 0) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    // Ticks before 1970 give a negative count; the remainder is kept non-negative.
    const int64_t ticks = static_cast<int64_t>(fileTime - platform::kFileTimeUnixEpoch);
    const auto perSecond = static_cast<int64_t>(platform::kFileTimeTicksPerSecond);
    int64_t seconds = ticks / perSecond;
    int64_t rest = ticks % perSecond;
    // Division truncates toward zero, while tv_nsec must lie between 0 and 999,999,999. One tick
    // before 1970 gives seconds 0 and rest -1, which become -1 and 9,999,999, so tv_nsec is
    // 999,999,900.
    if (rest < 0) {
        rest += perSecond;
        --seconds;
    }
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

uint32_t SetLastWriteTime(const std::string& path, timespec lastWrite) {
    // An embedded NUL would end the text at c_str(), and a file other than the one named would be
    // stamped.
    if (path.empty() || path.find('\0') != std::string::npos) {
        return platform::kErrInvalidParameter;
    }
    timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = lastWrite;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        return platform::fileErrorFromErrno(errno);
    }
    return 0;
}

}  // namespace

bool LocalFileTimespecs(uint64_t lastAccessTime, uint64_t lastWriteTime, timespec times[2]) {
    // FILETIMEs use 63 bits; a larger value is no time.
    constexpr auto kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (lastAccessTime > kLargest || lastWriteTime > kLargest) {
        return false;
    }
    times[0] = ToTimespec(lastAccessTime);
    times[1] = ToTimespec(lastWriteTime);
    return true;
}

uint32_t SetLocalFileTimes(const std::string& path, uint64_t /*creationTime*/,
                           uint64_t lastAccessTime, uint64_t lastWriteTime) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return platform::kErrInvalidParameter;
    }
    timespec times[2] = {};
    if (!LocalFileTimespecs(lastAccessTime, lastWriteTime, times)) {
        return platform::kErrInvalidParameter;
    }
    // With both times omitted there is nothing to set: the path is not looked at, and a missing
    // file gives 0 too.
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) {
        return 0;
    }
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        return platform::fileErrorFromErrno(errno);
    }
    return 0;
}

uint32_t MarkLocalFileIncomplete(const std::string& path) {
    return SetLastWriteTime(path, timespec{});
}

uint32_t MarkOpenFileIncomplete(int file) {
    const timespec times[2] = {{0, UTIME_OMIT}, {}};
    if (::futimens(file, times) != 0) {
        return platform::fileErrorFromErrno(errno);
    }
    return 0;
}

uint32_t MarkLocalFileArrived(const std::string& path) {
    timespec now{};
    now.tv_nsec = UTIME_NOW;
    return SetLastWriteTime(path, now);
}
