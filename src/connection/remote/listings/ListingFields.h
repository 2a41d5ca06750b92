#pragma once
// Pieces the listing parsers of the non-UNIX families share: a last-write time from the date
// fields a line gave, and a listed name split at the family's separator.

#include <cstdint>
#include <string_view>

#include "platform/Clock.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/connection/remote/files/FileAttributes.h"

// The date and time read from a line, as the server wrote them in its zone.
struct ListedDateFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // What the line's form showed: a date alone, a time to the minute or to the second.
    TimePrecision shown = TimePrecision::kSecond;
};

// Records how far a line showed its time; true, so that it chains in a layout's reading.
inline bool Shows(ListedDateFields& date, TimePrecision shown) {
    date.shown = shown;
    return true;
}

// UTC of a server-local time, with what the line showed of it; unknown for a month outside 1 to
// 12 and for any field that no calendar has (a time of 25:00, April 31, year 0).
ListedTime ListedDateToUtc(const ListedDateFields& date, const TimeZoneInformation& zone);

// Month name, day and a time-or-year column ("12:34" in the inferred year, or "2003").
ListedTime ListedMonthNameDateToUtc(std::string_view monthName, int day,
                                    std::string_view timeOrYear, const TimeZoneInformation& zone,
                                    const platform::Clock& clock);

// The item's last-write time and its precision.
void SetListedTime(FileAttributes& item, const ListedTime& time);

// FixTwoDigitYear, asked only for the years it changes (0 to 99): it reads the clock.
void FixListedYear(int& year, const platform::Clock& clock, const TimeZoneInformation& zone);

// Trailing separators are dropped (never the first character); the text before the last
// separator left becomes the item's path ("/" alone when it is the first character).
void SetListedName(FileAttributes& item, std::string_view name, char separator);

// value × factor, or false when that leaves 64 bits.
bool ScaledSize(uint64_t value, uint64_t factor, uint64_t& out);
