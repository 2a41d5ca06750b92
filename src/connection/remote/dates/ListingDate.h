#pragma once
// Dates of directory listings: month names in several languages, two-digit years, times without
// a year, and the conversion of a server-local time into the UTC FILETIME of a file record.
// "Now" always comes from the clock passed in, so tests pin it.

#include <cstdint>
#include <string_view>

#include "platform/Clock.h"
#include "src/connection/remote/dates/ListingDateSystemTime.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/util/local/LocalFindData.h"

// The date of an entry whose listing gives none that can be read: 1900-01-01 00:00:00, kept as
// it is (never shifted by a zone) so that it stays recognisable.
inline constexpr uint64_t kUnknownListingDate = 94354848000000000ULL;

// A listed last-write time with what the line showed of it; a time that could not be read is
// kUnknownListingDate with TimePrecision::kUnknown, so no real time is ever taken for it.
struct ListedTime {
    uint64_t utc = kUnknownListingDate;
    TimePrecision precision = TimePrecision::kUnknown;
};

// 1 to 12, or -1. Trailing '.' and ',' are ignored; names compare without case (A-Z only), in
// their Windows-1252 and their UTF-8 spellings.
int ParseMonthName(std::string_view text);

// 0 to (the server's current year mod 100) + 5 become 20xx, the rest below 100 19xx; others
// stay. The year is the one in the server's zone, as for InferYear.
bool FixTwoDigitYear(int* year, const platform::Clock& clock, const TimeZoneInformation& zone);

// "h:m:s" or "h:m" into hour, minute and second; anything else gives 00:00:00. Returns what the
// text showed: seconds, minutes, or no time of day (kDay).
TimePrecision ParseTimeOfDay(std::string_view text, SystemTime* time);

// The year of a listed date that has none (`listed` holds its month, day and time of day): the
// one that puts it nearest to `now`, both in the server's zone; of two as near, the earlier.
// Servers show a time instead of a year for dates within about six months of their clock, and a
// clock a few minutes ahead of ours lists "Jan 01 00:03" while ours still reads December 31:
// that date is next year's. A date no year near now has (February 29 far from a leap year) gets
// the current year, and stays no date.
int NearestYear(const SystemTime& listed, const SystemTime& now);

// NearestYear with now from the clock in the server's zone, since the server chose between a
// time and a year by its own date: around midnight at a year's end the UTC date is another year.
int InferYear(const SystemTime& listed, const platform::Clock& clock,
              const TimeZoneInformation& zone);

// A text with ':' is a time of day, in the inferred year of time's month and day; any other text is
// a year (read as atoi reads it) at 00:00:00, which shows the day only. Returns what the text
// showed.
TimePrecision ParseYearOrTime(std::string_view text, SystemTime* time, const platform::Clock& clock,
                              const TimeZoneInformation& zone);

// Server-local time to UTC, with daylight time decided at that very time. False when the time is
// no valid date (April 31, day 0, ...) or the result leaves the FILETIME range; parsers then give
// the entry kUnknownListingDate.
bool ServerTimeToUtc(const SystemTime& serverTime, uint64_t* utc, const TimeZoneInformation& zone);
// The inverse, FILETIME to FILETIME.
bool UtcToServerTime(uint64_t utc, uint64_t* serverTime, const TimeZoneInformation& zone);
