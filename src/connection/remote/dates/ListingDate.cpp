/*
 * Turns the date fields of a listing line into a SystemTime and moves times between the server's
 * zone and UTC. ParseYearOrTime completes a date whose month and day the caller has already set: a
 * time of day is read first, and the year is then inferred from all those fields. ServerTimeToUtc
 * comes last and is where an impossible date is rejected, since the readers before it do not check
 * calendar ranges. The functions that infer a year or widen a short one see the present through
 * CurrentServerDate, so year ends follow the server's calendar.
 */
#include "src/connection/remote/dates/ListingDate.h"

#include <limits>

#include "YUtils/AsciiText.h"
#include "src/connection/remote/dates/ListingScanner.h"

namespace {

struct MonthName {
    int month;
    std::string_view name;
};

// Windows-1252 spellings as servers on that code page send them, each followed by its UTF-8
// spelling; month by month in the order they are tried.
constexpr MonthName kMonthNames[] = {
    {1, "Jan"},
    {1, "Ene"},
    {1, "Gen"},
    {2, "Feb"},
    {2, "Fev"},
    {2, "F\xE8v"},
    {2, "F\xC3\xA8v"},
    {2, "F\xE9v"},
    {2, "F\xC3\xA9v"},
    {3, "Mar"},
    {3, "Mars"},
    {3, "Marz"},
    {3, "M\xE4rz"},
    {3, "M\xC3\xA4rz"},
    {3, "Mrt"},
    {3, "M\xE4r"},
    {3, "M\xC3\xA4r"},
    {4, "Apr"},
    {4, "Abr"},
    {4, "Avr"},
    {5, "May"},
    {5, "Mayo"},
    {5, "Mai"},
    {5, "Mag"},
    {5, "Ma\xED"},
    {5, "Ma\xC3\xAD"},
    {5, "Mei"},
    {5, "Maj"},
    {6, "Jun"},
    {6, "Juni"},
    {6, "Giu"},
    {6, "J\xFAn"},
    {6, "J\xC3\xBAn"},
    {7, "Jul"},
    {7, "Juli"},
    {7, "Lug"},
    {7, "J\xFAl"},
    {7, "J\xC3\xBAl"},
    {8, "Aug"},
    {8, "Ago"},
    {8, "Aou"},
    {8, "Aout"},
    {8, "Ao\xFBt"},
    {8, "Ao\xC3\xBBt"},
    {8, "Ao\xFB"},
    {8, "Ao\xC3\xBB"},
    {8, "ao=FB"},
    {8, "\xC1g\xFA"},
    {8, "\xC3\x81g\xC3\xBA"},
    {9, "Sep"},
    {9, "Sept"},
    {9, "Set"},
    {10, "Oct"},
    {10, "Ott"},
    {10, "Okt"},
    {11, "Nov"},
    {11, "N\xF3v"},
    {11, "N\xC3\xB3v"},
    {12, "Dec"},
    {12, "Dic"},
    {12, "D\xE8\x63"},
    {12, "D\xC3\xA8\x63"},
    {12, "D\xE9\x63"},
    {12, "D\xC3\xA9\x63"},
    {12, "Dez"},
    {12, "Des"},
};

// Now in the server's zone; the UTC date when the zone cannot convert it.
SystemTime CurrentServerDate(const platform::Clock& clock, const TimeZoneInformation& zone) {
    SystemTime now;
    FileTimeToSystemTime(clock.fileTimeNow(), &now);
    uint64_t serverNow = 0;
    SystemTime serverDate;
    // The UTC date above is replaced only when both conversions succeed, so a failure halfway
    // never leaves a mixed date.
    if (UtcToServerTime(clock.fileTimeNow(), &serverNow, zone) &&
        FileTimeToSystemTime(serverNow, &serverDate)) {
        now = serverDate;
    }
    return now;
}

// Reads through int so that 70000 is refused instead of wrapping to 4464; value is untouched on
// failure.
bool ReadUnsigned16(ListingScanner& scanner, uint16_t* value) {
    int number = 0;
    if (!scanner.Int(number) || number < 0 || number > std::numeric_limits<uint16_t>::max()) {
        return false;
    }
    *value = static_cast<uint16_t>(number);
    return true;
}

// Both callers pass a time that fits a signed 64-bit number, which the cast relies on. A sum below
// zero would lie before 1601 and fails without writing result.
bool AddMinutes(uint64_t time, int64_t minutes, uint64_t* result) {
    const int64_t delta = minutes * static_cast<int64_t>(kTicksPerMinute);
    const int64_t shifted = static_cast<int64_t>(time) + delta;
    if (shifted < 0) {
        return false;
    }
    *result = static_cast<uint64_t>(shifted);
    return *result <= 0x7FFFFFFFFFFFFFFFULL;
}

}  // namespace

int ParseMonthName(std::string_view text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ',')) {
        text.remove_suffix(1);
    }
    // A text of nothing but dots and commas ends here; front() below needs a character.
    if (text.empty()) {
        return -1;
    }
    const char first = FoldAscii(text.front());
    // The whole word must match, not a prefix: "Mar" and "Mars" are found, "March" gives -1.
    for (const MonthName& entry : kMonthNames) {
        // A cheap look at length and first letter first: this runs for every listing line.
        if (entry.name.size() == text.size() && FoldAscii(entry.name.front()) == first &&
            EqualsNoCase(text, entry.name)) {
            return entry.month;
        }
    }
    return -1;
}

bool FixTwoDigitYear(int* year, const platform::Clock& clock, const TimeZoneInformation& zone) {
    // With a server year of 2024 the limit is 29: 29 becomes 2029 and 30 becomes 1930.
    const int limit = CurrentServerDate(clock, zone).wYear % 100 + 5;
    if (*year >= 0 && *year <= limit) {
        *year += 2000;
    } else if (*year > limit && *year < 100) {
        *year += 1900;
    }
    return true;
}

// Fields are read into locals first, so a failed attempt leaves no partial time. Hours and minutes
// are not range-checked here: "25:00" gives hour 25, which SystemTimeToFileTime refuses later.
TimePrecision ParseTimeOfDay(std::string_view text, SystemTime* time) {
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    ListingScanner full(text);
    if (ReadUnsigned16(full, &hour) && full.Literal(':') && ReadUnsigned16(full, &minute) &&
        full.Literal(':') && ReadUnsigned16(full, &second)) {
        time->wHour = hour;
        time->wMinute = minute;
        time->wSecond = second;
        return TimePrecision::kSecond;
    }
    time->wSecond = 0;
    // The first scanner has already moved on, so the shorter form starts again from the beginning
    // of the text.
    ListingScanner shorter(text);
    if (ReadUnsigned16(shorter, &hour) && shorter.Literal(':') &&
        ReadUnsigned16(shorter, &minute)) {
        time->wHour = hour;
        time->wMinute = minute;
        return TimePrecision::kMinute;
    }
    time->wHour = 0;
    time->wMinute = 0;
    return TimePrecision::kDay;
}

int NearestYear(const SystemTime& listed, const SystemTime& now) {
    uint64_t nowTime = 0;
    if (!SystemTimeToFileTime(now, &nowTime)) {
        return now.wYear;
    }
    // The current year stays the answer if none of the three candidates is a valid date.
    int nearest = now.wYear;
    uint64_t shortest = std::numeric_limits<uint64_t>::max();
    // On January 10, 2025, a listed December 20 is 21 days away in 2024 and 344 days away in 2025,
    // so 2024 wins.
    for (int year = now.wYear - 1; year <= now.wYear + 1; ++year) {
        SystemTime candidate = listed;
        candidate.wYear = static_cast<uint16_t>(year);
        uint64_t time = 0;
        if (!SystemTimeToFileTime(candidate, &time)) {
            continue;  // February 29 of a common year
        }
        // The smaller value is always subtracted, because an unsigned difference would otherwise
        // wrap to a huge distance.
        const uint64_t distance = time > nowTime ? time - nowTime : nowTime - time;
        // Years are tried in ascending order, so the strict comparison keeps the earlier of two
        // equally near ones.
        if (distance < shortest) {
            shortest = distance;
            nearest = year;
        }
    }
    return nearest;
}

int InferYear(const SystemTime& listed, const platform::Clock& clock,
              const TimeZoneInformation& zone) {
    return NearestYear(listed, CurrentServerDate(clock, zone));
}

TimePrecision ParseYearOrTime(std::string_view text, SystemTime* time, const platform::Clock& clock,
                              const TimeZoneInformation& zone) {
    if (text.find(':') != std::string_view::npos) {
        const TimePrecision shown = ParseTimeOfDay(text, time);
        // Must follow ParseTimeOfDay: the time of day counts in the distance to now.
        time->wYear = static_cast<uint16_t>(InferYear(*time, clock, zone));
        return shown;
    }
    // Years outside the 16-bit field make the date invalid rather than wrap into a valid one.
    const int year = LeadingInt(text);
    // Zero is below the 1601 that SystemTimeToFileTime demands, so the date fails later; 67560
    // would otherwise wrap to 2024.
    time->wYear =
        year < 0 || year > std::numeric_limits<uint16_t>::max() ? 0 : static_cast<uint16_t>(year);
    time->wHour = 0;
    time->wMinute = 0;
    time->wSecond = 0;
    return TimePrecision::kDay;
}

bool ServerTimeToUtc(const SystemTime& serverTime, uint64_t* utc, const TimeZoneInformation& zone) {
    uint64_t local = 0;
    if (!SystemTimeToFileTime(serverTime, &local)) {
        return false;
    }
    // Offsets are minutes to add to server time to reach UTC: -60 turns 12:00 into 11:00.
    // UtcToServerTime negates them for the way back.
    return AddMinutes(local, OffsetAtLocal(zone, local, serverTime.wYear), utc);
}

bool UtcToServerTime(uint64_t utc, uint64_t* serverTime, const TimeZoneInformation& zone) {
    // Keeps the signed conversion in AddMinutes from turning a large value negative.
    if (utc > 0x7FFFFFFFFFFFFFFFULL) {
        return false;
    }
    return AddMinutes(utc, -static_cast<int64_t>(OffsetAtUtc(zone, utc)), serverTime);
}
