#pragma once
// A calendar time in eight 16-bit fields and its conversions to and from a FILETIME (100 ns ticks
// since 1601-01-01 UTC). The conversions check every field as the system's own do, so a listing
// date such as April 31 is refused instead of rolling into May.

#include <cstdint>

struct SystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;  // 0 Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

bool operator==(const SystemTime& a, const SystemTime& b);

// False for a field out of range (year 1601 to 30827, a day the month does not have, ...).
// The day of week is not read.
bool SystemTimeToFileTime(const SystemTime& time, uint64_t* fileTime);
// False for FILETIMEs from 2^63 on. Fills every field, the day of week included.
bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* time);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Days since 1601-01-01 of a proleptic Gregorian date (month 1 to 12, any day, may be negative).
int64_t DaysFromCivil(int64_t year, int month, int day);
// 0 Sunday.
int DayOfWeek(int64_t daysSince1601);

inline constexpr uint64_t kTicksPerSecond = 10000000ULL;
inline constexpr uint64_t kTicksPerMinute = 60 * kTicksPerSecond;
inline constexpr uint64_t kTicksPerDay = 24 * 60 * kTicksPerMinute;
