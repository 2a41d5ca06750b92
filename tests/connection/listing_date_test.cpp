#include <gtest/gtest.h>

#include "ListingTestSupport.h"
#include "src/connection/remote/dates/ListingDate.h"

namespace {

// Zones with daylight time on either side of UTC.
const TimeZoneInformation& Berlin() {
    static const TimeZoneInformation zone = Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    return zone;
}
const TimeZoneInformation& NewYork() {
    static const TimeZoneInformation zone = Zone("EST5EDT,M3.2.0,M11.1.0");
    return zone;
}

// A clock pinned (UTC, to the minute) near a month's or year's end, where the server's date in
// its zone is another one than the UTC date.
struct ServerDateCase {
    const char* where;
    const TimeZoneInformation* zone;
    uint64_t now;
    int in;   // the listed two-digit year
    int out;  // the year it stands for
};

TEST(ListingDateTest, MonthNames) {
    struct Case {
        const char* text;
        int month;
    };
    const Case cases[] = {
        {"Jan", 1},
        {"jan.", 1},
        {"JAN,", 1},
        {"Gen", 1},
        {"F\xE9v", 2},       // Windows-1252
        {"f\xC3\xA9v.", 2},  // UTF-8
        {"F\xC3\x89V", -1},  // only A-Z fold: É is not é
        {"M\xE4rz", 3},
        {"M\xC3\xA4rz", 3},
        {"Mrt", 3},
        {"Ma\xC3\xAD", 5},
        {"Maj", 5},
        {"J\xC3\xBAn", 6},
        {"Lug", 7},
        {"Ao\xC3\xBBt", 8},
        {"Ao\xFBt", 8},
        {"Ao\xC3\xBB", 8},
        {"ao=FB", 8},
        {"\xC3\x81g\xC3\xBA", 8},
        {"Sept", 9},
        {"Okt", 10},
        {"N\xC3\xB3v", 11},
        {"DEZ", 12},
        {"D\xC3\xA9\x63", 12},
        {"Des", 12},
        {"January", -1},  // only the listed names
        {"", -1},
        {"...", -1},
        {"Ja", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseMonthName(c.text), c.month) << c.text;
    }
}

TEST(ListingDateTest, TwoDigitYears) {
    const platform::FakeClock clock = ClockAt(2026, 12, 17);
    struct Case {
        int in;
        int out;
    };
    const Case cases[] = {{0, 2000},    {31, 2031}, {32, 1932}, {99, 1999},
                          {2001, 2001}, {100, 100}, {-1, -1}};
    const TimeZoneInformation utc = Zone("UTC0");
    for (const Case& c : cases) {
        int year = c.in;
        EXPECT_TRUE(FixTwoDigitYear(&year, clock, utc));
        EXPECT_EQ(year, c.out) << c.in;
    }
    // The window moves with the clock.
    const platform::FakeClock later = ClockAt(2040, 1, 1);
    int year = 45;
    FixTwoDigitYear(&year, later, utc);
    EXPECT_EQ(year, 2045);
    year = 46;
    FixTwoDigitYear(&year, later, utc);
    EXPECT_EQ(year, 1946);
}

// A date listed without a year is the one nearest to now: servers show a time instead of a year
// within about six months of their clock, before or after it, and their clock may run ahead of
// ours across the turn of a year.
TEST(ListingDateTest, YearInference) {
    struct Case {
        const char* where;
        SystemTime listed;  // year unset
        SystemTime now;
        int year;
    };
    const Case cases[] = {
        {"the server a few minutes ahead at new year", St(0, 1, 1, 0, 3), St(2026, 12, 31, 23, 58),
         2027},
        {"ours a few minutes ahead at new year", St(0, 12, 31, 23, 59), St(2027, 1, 1, 0, 2), 2026},
        {"minutes before, on new year's eve", St(0, 12, 31, 23, 50), St(2026, 12, 31, 23, 58),
         2026},
        {"minutes before, on new year's day", St(0, 1, 1, 0, 1), St(2027, 1, 1, 0, 2), 2027},
        {"a leap day just past", St(0, 2, 29, 10), St(2028, 3, 1, 12), 2028},
        {"a leap day two months ahead", St(0, 2, 29, 10), St(2027, 12, 31, 12), 2028},
        {"a leap day whose year is the only one that has it", St(0, 2, 29, 10), St(2029, 1, 15, 12),
         2028},
        {"a leap day no year near now has: no date", St(0, 2, 29, 10), St(2026, 6, 1, 12), 2026},
        {"half a year either way: the earlier", St(0, 1, 1), St(2026, 7, 2, 12), 2026},
        {"a minute past half a year", St(0, 1, 1), St(2026, 7, 2, 12, 1), 2027},
        {"a minute short of half a year", St(0, 1, 1), St(2026, 7, 2, 11, 59), 2026},
        {"a minute short of half a year ahead", St(0, 12, 31, 23, 59), St(2026, 7, 2, 12), 2026},
        {"February: a November is last year's", St(0, 11, 15, 12), St(2026, 2, 15, 12), 2025},
        {"February: a February is this year's", St(0, 2, 15, 12), St(2026, 2, 15, 12), 2026},
        {"August: a November is this year's", St(0, 11, 15, 12), St(2026, 8, 15, 12), 2026},
        {"February: a July five months ahead", St(0, 7, 15, 12), St(2026, 2, 15, 12), 2026},
        {"December: a February two months ahead", St(0, 2, 15, 12), St(2026, 12, 15, 12), 2027},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestYear(c.listed, c.now), c.year) << c.where;
    }
}

// The server chose between a time and a year by its own date: at a year's edge the UTC date is
// another year. Each listed date lies half a year from a moment between the UTC time and the
// server's, so only the server's own now gives the year. Clocks pinned to the minute, in UTC.
TEST(ListingDateTest, YearInferenceUsesTheServersDate) {
    struct Case {
        const char* where;
        const TimeZoneInformation* zone;
        uint64_t now;
        SystemTime listed;
        int year;
    };
    const Case cases[] = {
        {"CET, new year's night: already 2025 there", &Berlin(), Ft(2024, 12, 31, 23, 30),
         St(0, 7, 2, 12), 2025},
        {"New York, 2025 in UTC, still 2024 there", &NewYork(), Ft(2025, 1, 1, 3),
         St(0, 7, 2, 12, 30), 2024},
        {"CET, two minutes to new year there", &Berlin(), Ft(2026, 12, 31, 22, 58),
         St(0, 1, 1, 0, 3), 2027},
    };
    for (const Case& c : cases) {
        const platform::FakeClock clock(1000000, c.now);
        EXPECT_EQ(InferYear(c.listed, clock, *c.zone), c.year) << c.where;
    }
}

// The window follows the server's year: around new year's night the UTC year is another one.
TEST(ListingDateTest, TwoDigitYearsUseTheServersYear) {
    const TimeZoneInformation& berlin = Berlin();
    const TimeZoneInformation& newYork = NewYork();
    using Case = ServerDateCase;
    const Case cases[] = {
        {"CET, new year's night: already 2026 there", &berlin, Ft(2025, 12, 31, 23, 30), 31, 2031},
        {"CET, an hour earlier: still 2025 there", &berlin, Ft(2025, 12, 31, 22, 30), 31, 1931},
        {"New York, 2026 in UTC, still 2025 there", &newYork, Ft(2026, 1, 1, 3, 0), 31, 1931},
        {"New York, past its midnight: 2026 there too", &newYork, Ft(2026, 1, 1, 5, 30), 31, 2031},
    };
    for (const Case& c : cases) {
        const platform::FakeClock clock(1000000, c.now);
        int year = c.in;
        EXPECT_TRUE(FixTwoDigitYear(&year, clock, *c.zone));
        EXPECT_EQ(year, c.out) << c.where;
    }
}

TEST(ListingDateTest, TimesAndYears) {
    const platform::FakeClock clock = ClockAt(2026, 2, 15);
    struct Case {
        const char* text;
        int month;
        SystemTime expected;
    };
    const Case cases[] = {
        {"12:34", 9, St(2025, 9, 10, 12, 34, 0)},
        {"12:34", 2, St(2026, 2, 10, 12, 34, 0)},
        {"1:02:03", 1, St(2026, 1, 10, 1, 2, 3)},
        {"2003", 3, St(2003, 3, 10)},
        {"2003x", 3, St(2003, 3, 10)},
        {"abc", 3, St(0, 3, 10)},
        {"99999", 3, St(0, 3, 10)},  // does not wrap into a valid year
        {"12:", 3, St(2026, 3, 10)},
        {"99999:10", 3, St(2026, 3, 10)},  // bounded: no 16-bit wrap
    };
    for (const Case& c : cases) {
        SystemTime t;
        t.wMonth = static_cast<uint16_t>(c.month);
        t.wDay = 10;
        t.wHour = t.wMinute = t.wSecond = 77;
        ParseYearOrTime(c.text, &t, clock, Zone("UTC0"));
        EXPECT_EQ(t, c.expected) << c.text;
    }
    SystemTime t = St(2026, 1, 1, 9, 9, 9);
    ParseTimeOfDay("7", &t);
    EXPECT_EQ(t, St(2026, 1, 1, 0, 0, 0));
}

struct ConversionCase {
    const char* zone;
    SystemTime server;
    const char* utc;
};

// Daylight time is decided at the listed time; the clock (mid-December) plays no part.
TEST(ListingDateTest, ServerTimeAcrossDaylightChanges) {
    const char* berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
    const char* sydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
    const char* newYork = "EST5EDT,M3.2.0,M11.1.0";
    const char* jerusalem = "IST-2IDT,M3.4.4/26,M10.5.0";
    const char* nuuk = "<-02>2<-01>,M3.5.0/-1,M10.5.0/0";
    const ConversionCase cases[] = {
        // Northern hemisphere, "last Sunday" rules: March 29 and October 25, 2026.
        {berlin, St(2026, 3, 29, 1, 59), "2026-03-29 00:59:00"},
        {berlin, St(2026, 3, 29, 3, 0), "2026-03-29 01:00:00"},
        {berlin, St(2026, 7, 10, 12, 34), "2026-07-10 10:34:00"},
        {berlin, St(2026, 10, 25, 1, 59), "2026-10-24 23:59:00"},
        {berlin, St(2026, 10, 25, 3, 0), "2026-10-25 02:00:00"},
        {berlin, St(2026, 12, 17, 5, 53), "2026-12-17 04:53:00"},
        {newYork, St(2026, 3, 8, 1, 59), "2026-03-08 06:59:00"},
        {newYork, St(2026, 3, 8, 3, 0), "2026-03-08 07:00:00"},
        {newYork, St(2026, 11, 1, 0, 30), "2026-11-01 04:30:00"},
        {newYork, St(2026, 11, 1, 2, 0), "2026-11-01 07:00:00"},
        // Southern hemisphere: daylight time across the new year.
        {sydney, St(2026, 1, 15, 12, 0), "2026-01-15 01:00:00"},
        {sydney, St(2026, 4, 5, 1, 0), "2026-04-04 14:00:00"},
        {sydney, St(2026, 4, 5, 3, 0), "2026-04-04 17:00:00"},
        {sydney, St(2026, 7, 15, 12, 0), "2026-07-15 02:00:00"},
        {sydney, St(2026, 10, 4, 1, 59), "2026-10-03 15:59:00"},
        {sydney, St(2026, 10, 4, 3, 0), "2026-10-03 16:00:00"},
        {sydney, St(2026, 12, 31, 23, 0), "2026-12-31 12:00:00"},
        // Rule times past midnight (Friday 02:00 as Thursday 26:00) and before it.
        {jerusalem, St(2026, 3, 27, 1, 59), "2026-03-26 23:59:00"},
        {jerusalem, St(2026, 3, 27, 3, 0), "2026-03-27 00:00:00"},
        {nuuk, St(2026, 3, 28, 22, 59), "2026-03-29 00:59:00"},
        {nuuk, St(2026, 3, 29, 0, 0), "2026-03-29 01:00:00"},
        // No daylight rules at all, offsets off the hour.
        {"<+0530>-5:30", St(2026, 7, 1, 5, 30), "2026-07-01 00:00:00"},
        {"<+0545>-5:45", St(2026, 7, 1, 5, 45), "2026-07-01 00:00:00"},
        {"<+0545>-5:45", St(2026, 1, 1, 0, 0), "2025-12-31 18:15:00"},
        // Half an hour of daylight time on +10:30, in the southern summer.
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", St(2026, 1, 15, 12, 0), "2026-01-15 01:00:00"},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", St(2026, 7, 15, 12, 0), "2026-07-15 01:30:00"},
        // Years far from now take today's rules: before 1970, and past 2038 and 2100.
        {berlin, St(1969, 12, 31, 23, 59, 59), "1969-12-31 22:59:59"},
        {berlin, St(1969, 7, 20, 22, 56), "1969-07-20 20:56:00"},
        {berlin, St(2040, 3, 25, 3, 0), "2040-03-25 01:00:00"},
        {berlin, St(2040, 7, 1, 12, 0), "2040-07-01 10:00:00"},
        {newYork, St(2107, 12, 31, 23, 59, 59), "2108-01-01 04:59:59"},
        {newYork, St(2107, 7, 4, 12, 0), "2107-07-04 16:00:00"},
        // Day arithmetic rolls over years.
        {"<-03>3", St(2026, 12, 31, 22, 0), "2027-01-01 01:00:00"},
    };
    for (const ConversionCase& c : cases) {
        const TimeZoneInformation zone = Zone(c.zone);
        uint64_t utc = 0;
        ASSERT_TRUE(ServerTimeToUtc(c.server, &utc, zone)) << c.zone;
        EXPECT_EQ(FtText(utc), c.utc) << c.zone << " " << c.server.wMonth << "/" << c.server.wDay;
    }
}

TEST(ListingDateTest, UtcToServerIsTheInverseOutsideTheRepeatedHour) {
    for (const char* posix :
         {"CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
        const TimeZoneInformation zone = Zone(posix);
        for (uint64_t utc = Ft(2026, 1, 1); utc < Ft(2027, 1, 1); utc += 7 * kTicksPerMinute * 61) {
            uint64_t server = 0;
            uint64_t back = 0;
            ASSERT_TRUE(UtcToServerTime(utc, &server, zone));
            SystemTime local;
            ASSERT_TRUE(FileTimeToSystemTime(server, &local));
            ASSERT_TRUE(ServerTimeToUtc(local, &back, zone));
            // The hour that repeats at the end of daylight time reads as daylight time.
            if (back != utc) {
                EXPECT_EQ(back + 60 * kTicksPerMinute, utc) << posix << " " << FtText(utc);
            }
        }
    }
}

TEST(ListingDateTest, InvalidDatesFail) {
    const TimeZoneInformation zone = Zone("UTC0");
    uint64_t utc = 123;
    EXPECT_FALSE(ServerTimeToUtc(St(2003, 4, 31), &utc, zone));
    EXPECT_FALSE(ServerTimeToUtc(St(2003, 7, 0), &utc, zone));
    EXPECT_FALSE(ServerTimeToUtc(St(2003, 7, 10, 25, 0), &utc, zone));
    EXPECT_EQ(utc, 123u);
    EXPECT_EQ(FtText(kUnknownListingDate), "1900-01-01 00:00:00");
}

}  // namespace
