#pragma once
// A server's time zone (biases and yearly daylight rules) and the questions asked of it: is
// daylight time in effect at a given moment, what is the offset, when does a rule fall in a year.
// Whether daylight time applies is decided at the time being converted, never once for all: a
// listing holds dates from both sides of every change.

#include <cstdint>

#include "platform/Clock.h"
#include "platform/TimeZoneTableRecord.h"
#include "src/connection/remote/dates/ListingDateSystemTime.h"

struct TimeZoneInformation {
    int32_t Bias = 0;  // minutes; UTC = local time + bias
    int32_t StandardBias = 0;
    int32_t DaylightBias = 0;
    SystemTime StandardDate;  // daylight time ends, in local daylight time; month 0: never
    SystemTime DaylightDate;  // daylight time begins, in local standard time; month 0: never
};

bool operator==(const TimeZoneInformation& a, const TimeZoneInformation& b);

TimeZoneInformation FromTziRecord(const platform::TziRecord& record);
// The local machine's zone (TZ or /etc/localtime).
TimeZoneInformation LocalTimeZoneInformation();

bool HasDaylightTime(const TimeZoneInformation& zone);

// The moment a yearly rule (year 0: month, weekday, occurrence 1-5 with 5 the last, time) or an
// absolute rule (its own date and time) falls in `year`, as local ticks (FILETIME units, no
// zone). Rule times may lie outside the day (signed minutes). False when the date is invalid.
bool GetTransitionDate(int year, const SystemTime& rule, uint64_t* fileTime);

// Daylight time at a moment given in UTC, or at a wall-clock time in the zone (a time in the
// hour that is skipped counts as daylight time, one in the hour that repeats too).
bool IsDaylightTimeAtUtc(const TimeZoneInformation& zone, uint64_t utc);
bool IsDaylightTimeAtLocal(const TimeZoneInformation& zone, uint64_t local);
// Daylight time now.
bool IsDaylightTimeInEffect(const TimeZoneInformation& zone, const platform::Clock& clock);

// The offset (bias plus the standard or daylight bias) as hours and minutes, both truncated
// toward zero: mode 0 standard, mode > 0 daylight, mode < 0 whichever is in effect now.
bool GetTimeZoneOffset(const TimeZoneInformation& zone, int* hours, int* minutes, int mode,
                       const platform::Clock& clock);

// Bias plus the bias in effect at that moment, in minutes.
int32_t OffsetAtUtc(const TimeZoneInformation& zone, uint64_t utc);
int32_t OffsetAtLocal(const TimeZoneInformation& zone, uint64_t local);
// The same when the caller already knows the local time's year.
int32_t OffsetAtLocal(const TimeZoneInformation& zone, uint64_t local, int year);
