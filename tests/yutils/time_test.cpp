/*
 * Checks span arithmetic, clock reading, date parsing and calendar output of the time classes,
 * plus the path of the running program. Spans and dates go through tables, where SCOPED_TRACE puts
 * the row's text into a failure message. Now reads a fake clock handed to it, so its results don't
 * depend on the machine's time. The calendar tests set a time and read it back through the same
 * local-time getters, so they hold in the machine's own zone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "YUtils/ModulePath.h"
#include "YUtils/YTime.h"
#include "platform/FakeClock.h"

namespace {

struct SpanCase {
    const char* what;
    YTimeSpan span;
    int64_t days, totalHours, totalMinutes, hours, minutes, seconds;
};

TEST(YTimeSpanTest, PartsTruncateTowardZero) {
    // Totals keep everything above the unit, parts keep the remainder: 1 day 2 h is 26 hours, and
    // 26 * 60 + 3 gives 1563 minutes. For -90 s, -90 / 60 is -1 with -30 left, so the parts share
    // the span's sign.
    const SpanCase cases[] = {
        {"built from parts", YTimeSpan(1, 2, 3, 4), 1, 26, 1563, 2, 3, 4},
        {"-90 s", YTimeSpan(-90), 0, 0, -1, 0, -1, -30},
        {"-1 day -1 s", YTimeSpan(-86401), -1, -24, -1440, 0, 0, -1},
        {"zero", YTimeSpan(), 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.span.GetDays(), c.days);
        EXPECT_EQ(c.span.GetTotalHours(), c.totalHours);
        EXPECT_EQ(c.span.GetTotalMinutes(), c.totalMinutes);
        EXPECT_EQ(c.span.GetHours(), c.hours);
        EXPECT_EQ(c.span.GetMinutes(), c.minutes);
        EXPECT_EQ(c.span.GetSeconds(), c.seconds);
    }
}

TEST(YTimeTest, ArithmeticWithSpans) {
    YTime t(1000);
    t += YTimeSpan(0, 1, 0, 0);
    EXPECT_EQ(t.GetTime(), 4600);
    EXPECT_EQ((t - YTime(1000)).GetTotalSeconds(), 3600);
    EXPECT_EQ((t - YTimeSpan(600)).GetTime(), 4000);
    EXPECT_LT(YTime(1), YTime(2));
}

TEST(YTimeTest, NowTruncatesTheClockToSeconds) {
    platform::FakeClock clock;
    clock.setFileTime(platform::kFileTimeUnixEpoch +
                      2'000'000'000ULL * platform::kFileTimeTicksPerSecond + 9'999'999);
    EXPECT_EQ(YTime::Now(clock).GetTime(), 2'000'000'000);  // after 2038 too
    // One tick before the epoch is -1, not 0: Now rounds down, unlike the span parts, which
    // truncate toward zero.
    clock.setFileTime(platform::kFileTimeUnixEpoch - 1);
    EXPECT_EQ(YTime::Now(clock).GetTime(), -1);
}

struct DateCase {
    const char* text;
    bool ok;
    int year, month, day;
};

TEST(YTimeTest, ParseDate) {
    const DateCase cases[] = {
        {"Feb 29 2024", true, 2024, 2, 29},
        {"fEB 29 2024", true, 2024, 2, 29},
        {"  Jan   1   1999", true, 1999, 1, 1},
        {"Xyz 5 2020", true, 2020, 12, 5},    // unknown abbreviation: December
        {"Feb 29 2023", true, 2023, 3, 1},    // mktime normalises
        {"December 5 2020", false, 0, 0, 0},  // a 3-byte word, then "ember" is no number
        {"Jan 5", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"Jan x 2020", false, 0, 0, 0},
        {"Jan 1 99999999999", false, 0, 0, 0},  // beyond int
        {"Jan 1 -2147483648", false, 0, 0, 0},  // year - 1900 would overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A recognisable start value, so a failed parse can be seen to leave the object as it was.
        YTime t(12345);
        ASSERT_EQ(t.ParseDate(c.text), c.ok);
        if (!c.ok) {
            EXPECT_EQ(t.GetTime(), 12345);
            continue;
        }
        EXPECT_EQ(t.GetYear(), c.year);
        EXPECT_EQ(t.GetMonth(), c.month);
        EXPECT_EQ(t.GetDay(), c.day);
        EXPECT_EQ(t.GetHour(), 0);
        EXPECT_EQ(t.GetMinute(), 0);
        EXPECT_EQ(t.GetSecond(), 0);
    }
}

TEST(YTimeTest, CalendarPartsAndFormat) {
    YTime t;
    ASSERT_TRUE(t.SetDateTime(2026, 12, 17, 13, 5, 9));
    // Days count from 1 for Sunday, which leaves 0 free to mean that no calendar date exists.
    EXPECT_EQ(t.GetDayOfWeek(), 5);  // a Thursday
    EXPECT_STREQ(t.Format("%Y-%m-%d %H:%M:%S"), "2026-12-17 13:05:09");
    EXPECT_STREQ(t.Format(std::string(300, 'x').c_str()), "");  // does not fit 255
    std::tm parts{};
    EXPECT_EQ(t.GetLocalTime(&parts), &parts);
    EXPECT_EQ(parts.tm_hour, 13);
}

TEST(YTimeTest, BeyondTheCalendarGivesZeroPartsNotACrash) {
    // With a 64-bit time_t this year is too large for the int in tm_year, so the local-time
    // conversion fails.
    const YTime t(std::numeric_limits<std::time_t>::max());
    std::tm parts{};
    EXPECT_EQ(t.GetLocalTime(&parts), nullptr);
    EXPECT_EQ(t.GetYear(), 0);
    EXPECT_EQ(t.GetDayOfWeek(), 0);
    EXPECT_STREQ(t.Format("%Y"), "");
}

TEST(ModulePathTest, IsTheRunningTestProgram) {
    const std::filesystem::path path(static_cast<const char*>(GetModuleFilePath()));
    EXPECT_TRUE(path.is_absolute());
    // Tied to the name of the test executable: renaming that target breaks this check.
    EXPECT_EQ(path.filename(), "yutils_tests");
}

}  // namespace
