/*
 * Converts between calendar fields and 100-nanosecond ticks counted from 1601-01-01, by integer
 * arithmetic alone. Both directions pass through a day number: the date gives whole days, and the
 * time of day is added or split off separately. The conversions return false for input out of
 * range and then leave their output unwritten, so a caller must check the result before using it.
 */
#include "src/connection/remote/dates/ListingDateSystemTime.h"

namespace {

constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;

// Days from 1970-01-01 of a proleptic Gregorian date (after H. Hinnant's days_from_civil).
int64_t DaysFromUnixEpoch(int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are lowered first to land in the right
    // 400-year block.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // Day of the March-based year: March 1 gives 0, January 1 gives 306.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years; 719468 moves day 0 from March 1 of year 0 to
    // 1970-01-01.
    return era * 146097 + doe - 719468;
}

// 1601-01-01 is 134774 days before 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

}  // namespace

bool operator==(const SystemTime& a, const SystemTime& b) {
    // The weekday takes part, so a time built by hand without it differs from the same moment made
    // by FileTimeToSystemTime.
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
           a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
           a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Zero days for an impossible month means that no day can be valid in it.
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t DaysFromCivil(int64_t year, int month, int day) {
    return DaysFromUnixEpoch(year, month, day) + kDays1601To1970;
}

int DayOfWeek(int64_t daysSince1601) {
    // 1601-01-01 was a Monday.
    const int64_t weekday = (daysSince1601 + 1) % 7;
    // The remainder of a negative number is negative: day -2 gives -1, which becomes 6, a
    // Saturday.
    return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

bool SystemTimeToFileTime(const SystemTime& time, uint64_t* fileTime) {
    // The weekday is not checked, since the result does not depend on it.
    if (time.wYear < 1601 || time.wYear > 30827 || time.wMonth < 1 || time.wMonth > 12 ||
        time.wDay < 1 || time.wDay > DaysInMonth(time.wYear, time.wMonth) || time.wHour > 23 ||
        time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999) {
        return false;
    }
    const int64_t days = DaysFromCivil(time.wYear, time.wMonth, time.wDay);
    const uint64_t seconds = static_cast<uint64_t>(days) * 86400ULL + time.wHour * 3600ULL +
                             time.wMinute * 60ULL + time.wSecond;
    const uint64_t ticks = seconds * kTicksPerSecond + time.wMilliseconds * 10000ULL;
    if (ticks > kMaxFileTime) {
        return false;
    }
    *fileTime = ticks;
    return true;
}

bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* time) {
    if (fileTime > kMaxFileTime) {
        return false;
    }
    const int64_t days = static_cast<int64_t>(fileTime / kTicksPerDay);
    const uint64_t inDay = fileTime % kTicksPerDay;
    // Civil date from days (inverse of DaysFromUnixEpoch).
    const int64_t z = days - kDays1601To1970 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing, so the last day of a leap year does not count as
    // the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Month 0 is March, so 9 becomes December and 10 becomes January; the line below then adds the
    // year that January and February were moved back by.
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    time->wYear = static_cast<uint16_t>(year);
    time->wMonth = static_cast<uint16_t>(month);
    time->wDay = static_cast<uint16_t>(day);
    time->wDayOfWeek = static_cast<uint16_t>(DayOfWeek(days));
    time->wHour = static_cast<uint16_t>(inDay / (3600 * kTicksPerSecond));
    time->wMinute = static_cast<uint16_t>(inDay / kTicksPerMinute % 60);
    time->wSecond = static_cast<uint16_t>(inDay / kTicksPerSecond % 60);
    time->wMilliseconds = static_cast<uint16_t>(inDay / 10000 % 1000);
    return true;
}
