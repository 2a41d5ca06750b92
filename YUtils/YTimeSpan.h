/*
 * Stores a single signed count of seconds and derives the parts from it by integer division. The
 * parts given back to the four-argument constructor therefore yield the same span again, for
 * negative spans too.
 */
#pragma once
// A signed span of whole seconds, with its day/hour/minute/second parts. The parts truncate
// toward zero, so those of a negative span are negative or zero.

#include <compare>
#include <cstdint>

class YTimeSpan {
  public:
    constexpr YTimeSpan() = default;
    constexpr explicit YTimeSpan(int64_t seconds) : seconds_(seconds) {}
    // The arguments need not stay within their usual ranges: 25 hours alone make 90000 seconds,
    // which read back as 1 day and 1 hour.
    constexpr YTimeSpan(int64_t days, int64_t hours, int64_t minutes, int64_t seconds)
        : seconds_(days * 86400 + hours * 3600 + minutes * 60 + seconds) {}

    constexpr int64_t GetDays() const { return seconds_ / 86400; }
    constexpr int64_t GetTotalHours() const { return seconds_ / 3600; }
    constexpr int64_t GetTotalMinutes() const { return seconds_ / 60; }
    constexpr int64_t GetTotalSeconds() const { return seconds_; }
    // Each smaller part is its total less what the next larger unit covers: 90061 seconds are 25
    // total hours, less 24 for the one day, so 1 hour, then 1 minute and 1 second.
    constexpr int64_t GetHours() const { return GetTotalHours() - GetDays() * 24; }
    constexpr int64_t GetMinutes() const { return GetTotalMinutes() - GetTotalHours() * 60; }
    constexpr int64_t GetSeconds() const { return seconds_ - GetTotalMinutes() * 60; }

    constexpr auto operator<=>(const YTimeSpan&) const = default;
    constexpr YTimeSpan operator+(YTimeSpan other) const {
        return YTimeSpan(seconds_ + other.seconds_);
    }
    constexpr YTimeSpan operator-(YTimeSpan other) const {
        return YTimeSpan(seconds_ - other.seconds_);
    }
    constexpr YTimeSpan& operator+=(int64_t seconds) {
        seconds_ += seconds;
        return *this;
    }
    constexpr YTimeSpan& operator-=(int64_t seconds) {
        seconds_ -= seconds;
        return *this;
    }

  private:
    int64_t seconds_ = 0;
};
