#pragma once
// Time sources behind an interface, so tests can replace them: a monotonic millisecond count for
// timers and idle/stall checks, and the wall clock as a FILETIME (100 ns ticks since 1601 UTC).

#include <chrono>
#include <cstdint>

namespace platform {

// 100 ns ticks between 1601-01-01 and 1970-01-01 (UTC).
inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;
inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;
inline constexpr uint64_t kFileTimeTicksPerMs = 10000ULL;

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary fixed start; never goes back.
    virtual int64_t monotonicMs() const = 0;
    // Current UTC time as 100 ns ticks since 1601-01-01.
    virtual uint64_t fileTimeNow() const = 0;
};

// The real clocks (steady_clock and system_clock).
class SystemClock final : public Clock {
  public:
    int64_t monotonicMs() const override;
    uint64_t fileTimeNow() const override;
};

// The process's one real clock; stateless, so sharing it is safe.
Clock& systemClock();

// Converts a wall-clock time point to a FILETIME; times before 1601 give 0.
uint64_t fileTimeFromTimePoint(std::chrono::system_clock::time_point tp);

}  // namespace platform
