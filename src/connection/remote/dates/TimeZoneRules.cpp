/*
 * Turns stored zone records into biases and transition rules and decides from them whether
 * daylight time applies at a moment. GetTransitionDate places the two rules of a zone in a year,
 * and InDaylight compares the wall time with both. A UTC moment is first shifted to wall time,
 * once with each bias, because the start is written in standard time and the end in daylight time;
 * a local time is compared as it stands. When a transition cannot be worked out, the moment counts
 * as standard time.
 */
#include "src/connection/remote/dates/TimeZoneRules.h"

#include <algorithm>
#include <cstdint>

#include "platform/TimeZoneTableLocal.h"

namespace {

// The values are matched by position, so their order must follow the fields of SystemTime, where
// the day of week comes before the day.
SystemTime FromTziDate(const platform::TziDate& d) {
    return SystemTime{d.year, d.month,  d.dayOfWeek, d.day,
                      d.hour, d.minute, d.second,    d.milliseconds};
}

// Widened before multiplying: a minute is 600,000,000 ticks, so four minutes already exceed 32
// bits with a sign.
int64_t MinutesToTicks(int64_t minutes) {
    return minutes * static_cast<int64_t>(kTicksPerMinute);
}

// No zone is a week away from UTC; a stored record beyond that is damaged, and its sums must not
// overflow the offset arithmetic.
constexpr int32_t kBiasLimit = 7 * 24 * 60;

// Each bias is bounded by itself to 10080 minutes either way, so a sum of two stays within 20160.
int32_t BoundedBias(int32_t minutes) {
    return std::clamp(minutes, -kBiasLimit, kBiasLimit);
}

// Zero lies below the 1601 that a yearly rule needs, so a time that cannot be converted finds no
// yearly transition.
int YearOf(uint64_t ticks) {
    SystemTime t;
    return FileTimeToSystemTime(ticks, &t) ? t.wYear : 0;
}

// Transitions of the year: daylight start (standard wall time) and end (daylight wall time).
bool Transitions(const TimeZoneInformation& zone, int year, uint64_t* start, uint64_t* end) {
    return GetTransitionDate(year, zone.DaylightDate, start) &&
           GetTransitionDate(year, zone.StandardDate, end);
}

// With a start in March and an end in November, July is inside and January outside. With a start
// in October and an end in April, it is the reverse, and one of the two comparisons is enough.
bool InDaylight(uint64_t standardWall, uint64_t daylightWall, uint64_t start, uint64_t end) {
    if (start <= end) {  // northern rule: daylight time within the year
        return standardWall >= start && daylightWall < end;
    }
    return daylightWall < end || standardWall >= start;  // southern rule: across the new year
}

}  // namespace

bool operator==(const TimeZoneInformation& a, const TimeZoneInformation& b) {
    return a.Bias == b.Bias && a.StandardBias == b.StandardBias &&
           a.DaylightBias == b.DaylightBias && a.StandardDate == b.StandardDate &&
           a.DaylightDate == b.DaylightDate;
}

TimeZoneInformation FromTziRecord(const platform::TziRecord& record) {
    TimeZoneInformation zone;
    zone.Bias = BoundedBias(record.bias);
    zone.StandardBias = BoundedBias(record.standardBias);
    zone.DaylightBias = BoundedBias(record.daylightBias);
    zone.StandardDate = FromTziDate(record.standardDate);
    zone.DaylightDate = FromTziDate(record.daylightDate);
    return zone;
}

TimeZoneInformation LocalTimeZoneInformation() {
    return FromTziRecord(platform::localTimeZoneRecord());
}

bool HasDaylightTime(const TimeZoneInformation& zone) {
    return zone.StandardDate.wMonth != 0 && zone.DaylightDate.wMonth != 0;
}

bool GetTransitionDate(int year, const SystemTime& rule, uint64_t* fileTime) {
    if (rule.wMonth < 1 || rule.wMonth > 12) {
        return false;
    }
    int64_t days = 0;
    // An absolute rule ignores the year asked for and gives the same moment each time.
    if (rule.wYear != 0) {
        if (rule.wYear > 30827 || rule.wDay < 1 ||
            rule.wDay > DaysInMonth(rule.wYear, rule.wMonth)) {
            return false;
        }
        days = DaysFromCivil(rule.wYear, rule.wMonth, rule.wDay);
    } else {
        if (year < 1601 || year > 30827 || rule.wDayOfWeek > 6 || rule.wDay < 1 || rule.wDay > 5) {
            return false;
        }
        const int64_t first = DaysFromCivil(year, rule.wMonth, 1);
        // The second Sunday of March 2024: the 1st is a Friday (5), so 1 + (0 - 5 + 7) % 7 + 7
        // gives the 10th.
        int day = 1 + (rule.wDayOfWeek - DayOfWeek(first) + 7) % 7 + (rule.wDay - 1) * 7;
        // A fifth occurrence the month lacks is its last one.
        while (day > DaysInMonth(year, rule.wMonth)) {
            // The fifth Sunday of November 2024 comes out as 31 and drops to the 24th.
            day -= 7;
        }
        days = first + day - 1;
    }
    // Hour and minute are signed, so rule times before midnight or past its end read as such.
    // Near the last moment a FILETIME holds, thousands of rule hours reach past it: no transition.
    const int64_t minutes =
        static_cast<int16_t>(rule.wHour) * 60 + static_cast<int16_t>(rule.wMinute);
    // The days alone fit, as the year is at most 30827; the hours added to them may not. Negative
    // rule hours at the start of 1601 can take the sum below zero, which is refused too.
    int64_t ticks = 0;
    if (__builtin_add_overflow(days * static_cast<int64_t>(kTicksPerDay), MinutesToTicks(minutes),
                               &ticks) ||
        __builtin_add_overflow(ticks, rule.wSecond * static_cast<int64_t>(kTicksPerSecond),
                               &ticks) ||
        ticks < 0) {
        return false;
    }
    *fileTime = static_cast<uint64_t>(ticks);
    return true;
}

bool IsDaylightTimeAtUtc(const TimeZoneInformation& zone, uint64_t utc) {
    if (!HasDaylightTime(zone)) {
        return false;
    }
    // A larger value would turn negative in the signed casts below.
    if (utc > static_cast<uint64_t>(INT64_MAX)) {
        return false;
    }
    // East of UTC the wall time of a moment near the last FILETIME lies past it: no daylight.
    int64_t standardWall = 0;
    // With a bias of 300 and a daylight bias of -60, 07:00 UTC is 02:00 on the standard clock and
    // 03:00 on the daylight clock.
    int64_t daylightWall = 0;
    if (__builtin_sub_overflow(static_cast<int64_t>(utc),
                               MinutesToTicks(int64_t{zone.Bias} + zone.StandardBias),
                               &standardWall) ||
        __builtin_sub_overflow(static_cast<int64_t>(utc),
                               MinutesToTicks(int64_t{zone.Bias} + zone.DaylightBias),
                               &daylightWall) ||
        standardWall < 0 || daylightWall < 0) {
        return false;
    }
    uint64_t start = 0;
    uint64_t end = 0;
    // The year comes from the wall time, not from UTC: with a bias of 300, 03:00 UTC on January 1
    // still belongs to December 31.
    if (!Transitions(zone, YearOf(static_cast<uint64_t>(standardWall)), &start, &end)) {
        return false;
    }
    return InDaylight(static_cast<uint64_t>(standardWall), static_cast<uint64_t>(daylightWall),
                      start, end);
}

namespace {

// One wall time serves for both comparisons. With changes at 02:00, 02:30 on the first day and
// 01:30 on the last both read as daylight time.
bool IsDaylightInYear(const TimeZoneInformation& zone, uint64_t local, int year) {
    uint64_t start = 0;
    uint64_t end = 0;
    return Transitions(zone, year, &start, &end) && InDaylight(local, local, start, end);
}

}  // namespace

bool IsDaylightTimeAtLocal(const TimeZoneInformation& zone, uint64_t local) {
    return HasDaylightTime(zone) && IsDaylightInYear(zone, local, YearOf(local));
}

bool IsDaylightTimeInEffect(const TimeZoneInformation& zone, const platform::Clock& clock) {
    return IsDaylightTimeAtUtc(zone, clock.fileTimeNow());
}

int32_t OffsetAtUtc(const TimeZoneInformation& zone, uint64_t utc) {
    // The result is what must be added to local time to reach UTC: 300 with a daylight bias of -60
    // gives 240.
    return zone.Bias + (IsDaylightTimeAtUtc(zone, utc) ? zone.DaylightBias : zone.StandardBias);
}

int32_t OffsetAtLocal(const TimeZoneInformation& zone, uint64_t local) {
    return zone.Bias + (IsDaylightTimeAtLocal(zone, local) ? zone.DaylightBias : zone.StandardBias);
}

// The year must be that of the local time, since both transitions are placed in it.
int32_t OffsetAtLocal(const TimeZoneInformation& zone, uint64_t local, int year) {
    const bool daylight = HasDaylightTime(zone) && IsDaylightInYear(zone, local, year);
    return zone.Bias + (daylight ? zone.DaylightBias : zone.StandardBias);
}

bool GetTimeZoneOffset(const TimeZoneInformation& zone, int* hours, int* minutes, int mode,
                       const platform::Clock& clock) {
    // The clock is consulted only for a negative mode. A positive one takes the daylight bias even
    // in a zone without daylight rules.
    const bool daylight = mode > 0 || (mode < 0 && IsDaylightTimeInEffect(zone, clock));
    const int32_t offset = zone.Bias + (daylight ? zone.DaylightBias : zone.StandardBias);
    *hours = offset / 60;
    *minutes = offset % 60;
    return true;
}
