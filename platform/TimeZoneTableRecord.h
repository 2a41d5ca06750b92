#pragma once
// The rule record of one time zone as the time-zone table stores it in its "TZI" value: three
// biases in minutes (UTC = local time + bias) and the two yearly transitions, each in the eight
// 16-bit fields of a calendar time. A transition with year 0 is a yearly rule: month, weekday
// (0 Sunday), occurrence in the month (5 = the last) and the local time of day.
//
// A rule time that a calendar time cannot hold (before midnight or from 24:00 on, as in "the
// Thursday before the last Friday at 26:00") is kept as signed minutes: hour 0 and the minutes
// as a signed 16-bit number. Readers take hour and minute as signed and add them, which reads
// both forms alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

struct TziDate {
    uint16_t year = 0;
    uint16_t month = 0;  // 0: the zone has no daylight time
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
    bool operator==(const TziDate&) const = default;
};

struct TziRecord {
    int32_t bias = 0;
    int32_t standardBias = 0;
    int32_t daylightBias = 0;
    TziDate standardDate;  // daylight time ends (local daylight time)
    TziDate daylightDate;  // daylight time begins (local standard time)
    bool operator==(const TziRecord&) const = default;
};

inline constexpr std::size_t kTziSize = 44;

std::vector<uint8_t> packTzi(const TziRecord& record);
// False when fewer than kTziSize bytes are given.
bool unpackTzi(std::span<const uint8_t> bytes, TziRecord& record);

// The rule's time of day as signed minutes from midnight (seconds not included).
int32_t tziRuleMinutes(const TziDate& date);
// Stores minutes (and seconds) as hour and minute when they fit a day, else in the signed form.
void setTziRuleTime(TziDate& date, int32_t minutes, int seconds);

}  // namespace platform
