#pragma once
// A clock that moves only when told, for tests of timers, retries and stall checks.

#include <cstdint>

#include "platform/Clock.h"

namespace platform {

class FakeClock final : public Clock {
  public:
    // Starts well away from 0 so code that treats 0 as "never" is not fooled.
    explicit FakeClock(int64_t startMs = 1000000,
                       uint64_t startFileTime = kFileTimeUnixEpoch +
                                                1700000000ULL * kFileTimeTicksPerSecond)
        : nowMs_(startMs), fileTime_(startFileTime) {}

    int64_t monotonicMs() const override { return nowMs_; }
    uint64_t fileTimeNow() const override { return fileTime_; }

    // Moves both clocks forward; negative steps are ignored (the monotonic clock never goes back).
    void advance(int64_t ms);
    // Sets the wall clock alone, as an administrator changing the date would.
    void setFileTime(uint64_t fileTime) { fileTime_ = fileTime; }

  private:
    int64_t nowMs_;
    uint64_t fileTime_;
};

}  // namespace platform
