#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ListingTestSupport.h"
#include "src/connection/remote/dates/TimeZone.h"
#include "src/connection/remote/dates/TimeZoneRules.h"

namespace {

TEST(TimeZoneRulesTest, TransitionDates) {
    struct Case {
        int year;
        uint16_t month, weekday, week;
        int16_t minutes;
        const char* expected;
    };
    const Case cases[] = {
        {2026, 3, 0, 5, 120, "2026-03-29 02:00:00"},   // last Sunday, a month with five
        {2026, 2, 0, 5, 120, "2026-02-22 02:00:00"},   // a fifth Sunday the month lacks: the fourth
        {2026, 5, 0, 5, 0, "2026-05-31 00:00:00"},     // the last day of the month
        {2026, 3, 0, 2, 120, "2026-03-08 02:00:00"},   // second Sunday
        {2026, 11, 0, 1, 120, "2026-11-01 02:00:00"},  // first Sunday on the first
        {2026, 3, 4, 4, 1560, "2026-03-27 02:00:00"},  // Thursday 26:00
        {2026, 3, 0, 5, -60, "2026-03-28 23:00:00"},   // Sunday -1:00
        {2024, 2, 4, 5, 0, "2024-02-29 00:00:00"},     // leap day as a last Thursday
    };
    for (const Case& c : cases) {
        SystemTime rule;
        rule.wMonth = c.month;
        rule.wDayOfWeek = c.weekday;
        rule.wDay = c.week;
        rule.wMinute = static_cast<uint16_t>(c.minutes);  // signed minutes, hour 0
        uint64_t ft = 0;
        ASSERT_TRUE(GetTransitionDate(c.year, rule, &ft));
        EXPECT_EQ(FtText(ft), c.expected) << c.month << "." << c.week << "." << c.weekday;
    }
    SystemTime absolute = St(2030, 4, 7, 3, 0);
    uint64_t ft = 0;
    ASSERT_TRUE(GetTransitionDate(2026, absolute, &ft));
    EXPECT_EQ(FtText(ft), "2030-04-07 03:00:00");
}

TEST(TimeZoneRulesTest, DaylightNowAndOffsets) {
    TimeZoneInformation eastern;
    eastern.Bias = 300;
    eastern.DaylightBias = -60;
    eastern.StandardDate = St(0, 11, 1, 2, 0);
    eastern.DaylightDate = St(0, 3, 2, 2, 0);
    const platform::FakeClock summer = ClockAt(2026, 7, 10);
    const platform::FakeClock winter = ClockAt(2026, 12, 17);
    EXPECT_TRUE(IsDaylightTimeInEffect(eastern, summer));
    EXPECT_FALSE(IsDaylightTimeInEffect(eastern, winter));
    int hours = 0;
    int minutes = 0;
    GetTimeZoneOffset(eastern, &hours, &minutes, -1, summer);
    EXPECT_EQ(hours * 60 + minutes, 240);
    GetTimeZoneOffset(eastern, &hours, &minutes, 0, summer);
    EXPECT_EQ(hours * 60 + minutes, 300);
    GetTimeZoneOffset(eastern, &hours, &minutes, 1, winter);
    EXPECT_EQ(hours * 60 + minutes, 240);
    // Negative offsets truncate toward zero.
    const TimeZoneInformation india = Zone("<+0530>-5:30");
    GetTimeZoneOffset(india, &hours, &minutes, -1, summer);
    EXPECT_EQ(hours, -5);
    EXPECT_EQ(minutes, -30);
    // A month-0 rule means no daylight time, whatever the other rule says.
    TimeZoneInformation half = eastern;
    half.StandardDate.wMonth = 0;
    EXPECT_FALSE(IsDaylightTimeInEffect(half, summer));
    // The end of daylight time is read in daylight time: 01:30 EDT on November 1 is still daylight.
    EXPECT_TRUE(IsDaylightTimeAtUtc(eastern, Ft(2026, 11, 1, 5, 30)));
    EXPECT_FALSE(IsDaylightTimeAtUtc(eastern, Ft(2026, 11, 1, 6, 0)));
}

// A damaged stored record (the zone table can be pinned in the machine hive) must give
// bounded answers, not overflowing sums.
TEST(TimeZoneRulesTest, DamagedRecordsStayInRange) {
    platform::TziRecord record;
    record.bias = INT32_MAX;
    record.standardBias = INT32_MAX;
    record.daylightBias = INT32_MIN;
    record.standardDate.month = 11;
    record.standardDate.day = 1;
    record.daylightDate.month = 3;
    record.daylightDate.day = 2;
    const TimeZoneInformation zone = FromTziRecord(record);
    const int32_t offset = OffsetAtUtc(zone, Ft(2026, 7, 10, 12, 0));
    EXPECT_LE(offset, 2 * 7 * 24 * 60);
    EXPECT_GE(offset, 0);
    // A rule dated past the last year a FILETIME can hold has no transition.
    uint64_t ft = 0;
    EXPECT_FALSE(GetTransitionDate(2026, St(40000, 4, 7, 3, 0), &ft));
    EXPECT_FALSE(IsDaylightTimeAtUtc(zone, UINT64_MAX));
}

// Moments near the last one a FILETIME holds (year 30828) and rule times of thousands of hours:
// beyond that end there is no transition and no daylight time, never an overflowing sum.
TEST(TimeZoneRulesTest, TheEndOfTimeGivesNoTransition) {
    const struct {
        int year;
        SystemTime rule;
        bool exists;
    } cases[] = {
        {30827, St(0, 12, 5, 23, 0), true},          {30827, St(0, 12, 5, 0x7FFF, 0x7FFF), false},
        {2026, St(30827, 12, 31, 0x7FFF, 0), false}, {2026, St(30827, 12, 31, 23, 59), true},
        {1601, St(0, 1, 1, 0x8000, 0), false},  // hours before the first moment
    };
    for (const auto& c : cases) {
        uint64_t ft = 0;
        EXPECT_EQ(GetTransitionDate(c.year, c.rule, &ft), c.exists) << c.year;
    }
    platform::TziRecord record;
    record.bias = -7 * 24 * 60;
    record.daylightBias = -7 * 24 * 60;
    record.standardDate.month = 11;
    record.standardDate.day = 1;
    record.daylightDate.month = 3;
    record.daylightDate.day = 2;
    const TimeZoneInformation east = FromTziRecord(record);
    for (const uint64_t utc : {uint64_t{INT64_MAX}, uint64_t{INT64_MAX} - 1000}) {
        EXPECT_FALSE(IsDaylightTimeAtUtc(east, utc));
        EXPECT_EQ(OffsetAtUtc(east, utc), east.Bias + east.StandardBias);
    }
}

class TimeZoneTableTest : public PrivateHiveTest {};

TEST_F(TimeZoneTableTest, AbbreviationsOfTheGeneratedTable) {
    const TimeZone& zones = TimeZone::Shared();
    ASSERT_GT(zones.GetCount(), 100);
    struct Case {
        const char* abbreviation;
        const char* key;
    };
    const Case cases[] = {
        {"EST", "Eastern Standard Time"},  // not "Eastern Standard Time (Mexico)"
        {"edt", "Eastern Standard Time"},
        {"CST", "Central Standard Time"},  // not "(Mexico)"
        {"MDT", "Mountain Standard Time"},
        {"PST", "Pacific Standard Time"},
        {"AST", "Atlantic Standard Time"},
        {"YST", "Alaskan Standard Time"},
        {"HST", "Hawaiian Standard Time"},
        {"UTC", "UTC"},  // never a zone with daylight time
        {"GMT", "UTC"},
        {"UT", "UTC"},
        {"CUT", "UTC"},
        {"XYZ", nullptr},
        {"", nullptr},
        {"CEST", nullptr},
    };
    for (const Case& c : cases) {
        const std::string* key = zones.FindZoneByAbbreviation(c.abbreviation);
        if (c.key == nullptr) {
            EXPECT_EQ(key, nullptr) << c.abbreviation;
        } else {
            ASSERT_NE(key, nullptr) << c.abbreviation;
            EXPECT_EQ(*key, c.key) << c.abbreviation;
        }
    }
}

TEST_F(TimeZoneTableTest, OrderedWestToEastAndLookedUpWithoutCase) {
    const TimeZone& zones = TimeZone::Shared();
    for (int i = 1; i < zones.GetCount(); ++i) {
        EXPECT_GE(zones.GetZone(i - 1)->information.Bias, zones.GetZone(i)->information.Bias);
    }
    EXPECT_EQ(*zones.GetKeyName(0), "Dateline Standard Time");  // UTC-12
    EXPECT_GE(zones.FindZoneIndex("w. europe standard time"), 0);
    EXPECT_EQ(zones.FindZoneIndex("Nowhere"), -1);
    EXPECT_EQ(zones.GetKeyName(-1), nullptr);
    EXPECT_EQ(zones.GetDisplayName(zones.GetCount()), nullptr);
    const platform::FakeClock summer = ClockAt(2026, 7, 10);
    const platform::FakeClock winter = ClockAt(2026, 12, 17);
    EXPECT_EQ(*zones.GetCurrentZoneName("Eastern Standard Time", summer), "Eastern Daylight Time");
    EXPECT_EQ(*zones.GetCurrentZoneName("Eastern Standard Time", winter), "Eastern Standard Time");
    EXPECT_EQ(zones.GetCurrentZoneName("", winter), nullptr);
    TimeZoneInformation info;
    int daylight = -5;
    ASSERT_TRUE(zones.GetZoneInformation("AUS Eastern Standard Time", &info, &daylight, winter));
    EXPECT_EQ(daylight, 1);  // December is summer in Sydney
    EXPECT_EQ(info.Bias, -600);
    EXPECT_FALSE(zones.GetZoneInformation("Nowhere", &info, &daylight, winter));
}

std::string TziHex(const char* posix) {
    std::string text = "hex:";
    for (uint8_t byte : platform::packTzi(*platform::parsePosixTz(posix))) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x,", byte);
        text += pair;
    }
    text.pop_back();
    return text;
}

TEST_F(TimeZoneTableTest, APinnedTable) {
    // No "UTC" key: universal time maps to the zone at offset 0 without daylight rules.
    const std::string prefix =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\";
    WriteMachineHive(prefix + "GMT Standard Time]\n\"Std\"=\"GMT Standard Time\"\n\"TZI\"=" +
                     TziHex("GMT0BST,M3.5.0/1,M10.5.0") + "\n" + prefix +
                     "Greenwich Standard Time]\n\"Std\"=\"Greenwich Standard Time\"\n\"TZI\"=" +
                     TziHex("GMT0") + "\n" + prefix + "X]\n\"Std\"=\"too short a name\"\n" +
                     prefix + "No Rules]\n\"Dlt\"=\"\"\n");
    const TimeZone& zones = TimeZone::Shared();
    ASSERT_EQ(zones.GetCount(), 3);
    const std::string* gmt = zones.FindZoneByAbbreviation("GMT");
    ASSERT_NE(gmt, nullptr);
    EXPECT_EQ(*gmt, "Greenwich Standard Time");
    const int noRules = zones.FindZoneIndex("No Rules");
    ASSERT_GE(noRules, 0);
    EXPECT_EQ(zones.GetZone(noRules)->standardName, "No Rules");  // Std falls back to the key
    EXPECT_EQ(zones.GetZone(noRules)->daylightName, "");
    EXPECT_EQ(zones.FindZoneByAbbreviation("EST"), nullptr);
}

TEST_F(TimeZoneTableTest, NoTableKeyLeavesTheTableEmpty) {
    WriteMachineHive(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones]\n");
    EXPECT_EQ(TimeZone::Shared().GetCount(), 0);
    EXPECT_EQ(TimeZone::Shared().FindZoneByAbbreviation("EST"), nullptr);
}

}  // namespace
