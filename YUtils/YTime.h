#pragma once
// A point in time in whole seconds since 1970-01-01 00:00 UTC, with its calendar parts in the
// local time zone. 64-bit, so times after 2038 keep working.

#include <compare>
#include <ctime>
#include <optional>
#include <string_view>

#include "YUtils/YString.h"
#include "YUtils/YTimeSpan.h"
#include "platform/Clock.h"

class YTime {
  public:
    constexpr YTime() = default;
    constexpr explicit YTime(std::time_t seconds) : seconds_(seconds) {}

    // The clock's current time, truncated to the second.
    static YTime Now(const platform::Clock& clock = platform::systemClock());

    void SetSeconds(std::time_t seconds) { seconds_ = seconds; }
    std::time_t GetTime() const { return seconds_; }

    // Local date and time through mktime (month 1-12; daylight -1 lets the library decide; out of
    // range parts are normalised). False, the time unchanged, when no time_t stands for it.
    bool SetDateTime(int year, int month, int day, int hour, int minute, int second,
                     int daylight = -1);

    // Reads "<month abbreviation> <day> <year>" (e.g. "Feb 29 2024", any case) and sets 00:00:00
    // local time of that day. An unknown abbreviation reads as December. False, the time
    // unchanged, when the text does not have that shape.
    bool ParseDate(std::string_view text);

    // The local calendar parts; none when the time is beyond the calendar's range.
    std::optional<std::tm> GetLocalTime() const;
    // Fills the record and returns it; null (the record untouched) when there is no local time.
    std::tm* GetLocalTime(std::tm* out) const;

    // Calendar parts of the local time; 0 when there is none.
    int GetYear() const;
    int GetMonth() const;  // 1-12
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday ... 7 = Saturday

    // strftime of the local time; at most 255 characters: a longer result, or a missing local
    // time, gives an empty text.
    YString Format(const char* format) const;

    constexpr auto operator<=>(const YTime&) const = default;
    YTimeSpan operator-(YTime other) const { return YTimeSpan(seconds_ - other.seconds_); }
    YTime operator-(YTimeSpan span) const { return YTime(seconds_ - span.GetTotalSeconds()); }
    YTime operator+(YTimeSpan span) const { return YTime(seconds_ + span.GetTotalSeconds()); }
    YTime& operator+=(YTimeSpan span) {
        seconds_ += span.GetTotalSeconds();
        return *this;
    }
    YTime& operator-=(YTimeSpan span) {
        seconds_ -= span.GetTotalSeconds();
        return *this;
    }

  private:
    std::time_t seconds_ = 0;
};
