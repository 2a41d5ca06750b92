/*
 * Reads the steady clock for durations and the system clock for FILETIME stamps, the latter
 * converted by fileTimeFromTimePoint, which needs no clock object and so can be fed fixed time
 * points.
 */
#include "platform/Clock.h"

namespace platform {

int64_t SystemClock::monotonicMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t SystemClock::fileTimeNow() const {
    return fileTimeFromTimePoint(std::chrono::system_clock::now());
}

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

uint64_t fileTimeFromTimePoint(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    // 100 ns ticks relative to the Unix epoch, rounded towards minus infinity.
    using Ticks = duration<int64_t, std::ratio<1, 10000000>>;
    const int64_t sinceUnix = floor<Ticks>(tp.time_since_epoch()).count();
    // Guards the unsigned cast below: a negative sum would wrap to a huge value.
    if (sinceUnix < -static_cast<int64_t>(kFileTimeUnixEpoch)) {
        return 0;
    }
    return static_cast<uint64_t>(sinceUnix + static_cast<int64_t>(kFileTimeUnixEpoch));
}

}  // namespace platform
