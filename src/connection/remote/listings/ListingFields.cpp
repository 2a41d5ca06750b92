/*
 * Turns the raw fields of a listing line into values for a file record. The date functions check
 * the fields, convert server time to UTC and return a default ListedTime on failure; SetListedTime
 * then stores time and precision together. Name splitting and size scaling stand apart from this
 * path.
 */
#include "src/connection/remote/listings/ListingFields.h"

#include <limits>

#include "src/connection/remote/dates/ListingDate.h"

namespace {

bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

}  // namespace

ListedTime ListedDateToUtc(const ListedDateFields& date, const TimeZoneInformation& zone) {
    // Checked before the casts to 16 bits, which would wrap a negative or large number into a
    // plausible one: 65537 would become month 1. The day is tested against 31 whatever the month.
    if (!InRange(date.month, 1, 12) || !InRange(date.year, 0, 30827) || !InRange(date.day, 1, 31) ||
        !InRange(date.hour, 0, 23) || !InRange(date.minute, 0, 59) ||
        !InRange(date.second, 0, 59)) {
        return {};
    }
    SystemTime t;
    t.wYear = static_cast<uint16_t>(date.year);
    t.wMonth = static_cast<uint16_t>(date.month);
    t.wDay = static_cast<uint16_t>(date.day);
    t.wHour = static_cast<uint16_t>(date.hour);
    t.wMinute = static_cast<uint16_t>(date.minute);
    t.wSecond = static_cast<uint16_t>(date.second);
    uint64_t utc = 0;
    if (!ServerTimeToUtc(t, &utc, zone)) {
        return {};
    }
    return {utc, date.shown};
}

ListedTime ListedMonthNameDateToUtc(std::string_view monthName, int day,
                                    std::string_view timeOrYear, const TimeZoneInformation& zone,
                                    const platform::Clock& clock) {
    const int month = ParseMonthName(monthName);
    if (!InRange(month, 1, 12) || !InRange(day, 1, 31)) {
        return {};
    }
    SystemTime t;
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    // The text is a year or a time of day, and the returned precision tells how much the line
    // showed.
    const TimePrecision shown = ParseYearOrTime(timeOrYear, &t, clock, zone);
    uint64_t utc = 0;
    if (!ServerTimeToUtc(t, &utc, zone)) {
        return {};
    }
    return {utc, shown};
}

void SetListedTime(FileAttributes& item, const ListedTime& time) {
    item.lastWriteTime = time.utc;
    item.lastWritePrecision = time.precision;
}

void FixListedYear(int& year, const platform::Clock& clock, const TimeZoneInformation& zone) {
    // Only 0 to 99 counts as a short year; 103 stays as read, and so does a negative year, which
    // ListedDateToUtc later rejects.
    if (year >= 0 && year < 100) {
        FixTwoDigitYear(&year, clock, zone);
    }
}

void SetListedName(FileAttributes& item, std::string_view name, char separator) {
    // A trailing separator would leave the name empty, so "sub/" becomes "sub"; the size test
    // keeps a lone "/" as its own name.
    while (name.size() > 1 && name.back() == separator) {
        name.remove_suffix(1);
    }
    const std::size_t last = name.rfind(separator);
    if (last == std::string_view::npos || name.size() == 1) {
        item.SetPath(std::string_view());
        item.SetName(name);
        return;
    }
    // A separator at the very start is itself the parent: "/a" gives path "/" and name "a", while
    // "a/b/c" gives "a/b" and "c".
    item.SetPath(last == 0 ? name.substr(0, 1) : name.substr(0, last));
    item.SetName(name.substr(last + 1));
}

bool ScaledSize(uint64_t value, uint64_t factor, uint64_t& out) {
    // Dividing the limit tests for overflow without causing it. A zero factor skips the division
    // and yields 0; on failure `out` is left untouched.
    if (factor != 0 && value > std::numeric_limits<uint64_t>::max() / factor) {
        return false;
    }
    out = value * factor;
    return true;
}
