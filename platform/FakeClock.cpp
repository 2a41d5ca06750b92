/*
 * Steps monotonic and wall time together, so both show equal elapsed time.
 */
#include "platform/FakeClock.h"

namespace platform {

void FakeClock::advance(int64_t ms) {
    if (ms <= 0) {
        return;
    }
    nowMs_ += ms;
    fileTime_ += static_cast<uint64_t>(ms) * kFileTimeTicksPerMs;
}

}  // namespace platform
