/*
 * Checks how POSIX time-zone strings become Windows-style TZI records and how the resulting table
 * shows up in the registry. The parser cases come first, then the packed byte form, the footer of
 * compiled zone files and the TZ variable, which all meet in the same TziRecord type. The last
 * tests read the finished table, first as an in-memory key and then through RegistryKey, where a
 * machine hive can replace it. The tests that touch process-wide state, the TZ variable and the
 * hives, run in fixtures that set it up and put it back.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Registry.h"
#include "platform/TimeZoneTable.h"
#include "platform/TimeZoneTableLocal.h"
#include "platform/TimeZoneTablePosix.h"
#include "platform/TimeZoneTableRecord.h"
#include "tests/common/PrivateHives.h"

namespace {

using platform::TziDate;
using platform::TziRecord;

// The weekday and week follow the POSIX M form: weekday 0 is Sunday and week 5 is the last one in
// the month. Minutes are signed and may fall outside one day, so they go through setTziRuleTime
// instead of being split into hours here.
TziDate Rule(uint16_t month, uint16_t weekday, uint16_t week, int32_t minutes) {
    TziDate date;
    date.month = month;
    date.dayOfWeek = weekday;
    date.day = week;
    platform::setTziRuleTime(date, minutes, 0);
    return date;
}

struct PosixCase {
    const char* tz;
    // Empty means that the parser has to refuse the string.
    std::optional<TziRecord> expected;
};

// Biases are minutes to add to local time to get UTC, so CET-1 gives -60. The string names the
// start of daylight time first, but the record holds the standard date first: in
// "M3.5.0,M10.5.0/3" the October rule at 3:00 (180) precedes the March rule, which has no time and
// so gets the POSIX default of 2:00 (120).
TEST(TimeZoneTablePosixTest, RulesOfRealFooters) {
    const PosixCase cases[] = {
        {"UTC0", TziRecord{}},
        {"<+0530>-5:30", TziRecord{-330, 0, 0, {}, {}}},
        {"<-03>3", TziRecord{180, 0, 0, {}, {}}},
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         TziRecord{-60, 0, -60, Rule(10, 0, 5, 180), Rule(3, 0, 5, 120)}},
        {"EST5EDT,M3.2.0,M11.1.0", TziRecord{300, 0, -60, Rule(11, 0, 1, 120), Rule(3, 0, 2, 120)}},
        // Southern hemisphere: daylight time starts in October, ends in April.
        {"AEST-10AEDT,M10.1.0,M4.1.0/3",
         TziRecord{-600, 0, -60, Rule(4, 0, 1, 180), Rule(10, 0, 1, 120)}},
        // Rule times past midnight and before it are kept as signed minutes.
        {"IST-2IDT,M3.4.4/26,M10.5.0",
         TziRecord{-120, 0, -60, Rule(10, 0, 5, 120), Rule(3, 4, 4, 26 * 60)}},
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
         TziRecord{120, 0, -60, Rule(10, 0, 5, 0), Rule(3, 0, 5, -60)}},
        // Half-hour daylight shift and an explicit daylight offset.
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
         TziRecord{-630, 0, -30, Rule(4, 0, 1, 120), Rule(10, 0, 1, 120)}},
        // "Daylight" time in winter (negative shift) stays a valid rule.
        {"IST-1GMT0,M10.5.0,M3.5.0/1",
         TziRecord{-60, 0, 60, Rule(3, 0, 5, 60), Rule(10, 0, 5, 120)}},
        // No rules: the POSIX default.
        {"EST5EDT", TziRecord{300, 0, -60, Rule(11, 0, 1, 120), Rule(3, 0, 2, 120)}},
        {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
         TziRecord{-765, 0, -60, Rule(4, 0, 1, 225), Rule(9, 0, 5, 165)}},
        // Not expressible or malformed.
        {"EST5EDT,J60,J300", std::nullopt},
        {"ES5", std::nullopt},
        {"EST", std::nullopt},
        {"CET-1CEST,M13.5.0,M10.5.0", std::nullopt},
        {"CET-1CEST,M3.6.0,M10.5.0", std::nullopt},
        {"CET-1CEST,M3.5.0", std::nullopt},
        {"<+05-5", std::nullopt},
        {"", std::nullopt},
    };
    for (const PosixCase& c : cases) {
        const std::optional<TziRecord> got = platform::parsePosixTz(c.tz);
        // An ASSERT, because the comparison below reads *c.expected, which must hold a value
        // whenever got does.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.tz;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.tz;
        }
    }
}

// The daylight rule starts at -60 minutes, the hour before midnight, to show that the sign of a
// rule time survives packing.
TEST(TimeZoneTableRecordTest, PackedFormRoundTripsSignedRuleTimes) {
    TziRecord record{-120, 0, -60, Rule(10, 0, 5, 120), Rule(3, 0, 5, -60)};
    const std::vector<uint8_t> bytes = platform::packTzi(record);
    ASSERT_EQ(bytes.size(), platform::kTziSize);
    EXPECT_EQ(bytes[0], 0x88);  // -120 little-endian
    // The top byte of the 32-bit bias: -120 is 0xFFFFFF88, so a negative number fills it with
    // ones.
    EXPECT_EQ(bytes[3], 0xFF);
    TziRecord back;
    ASSERT_TRUE(platform::unpackTzi(bytes, back));
    EXPECT_EQ(back, record);
    EXPECT_EQ(platform::tziRuleMinutes(back.daylightDate), -60);
    // The packed form takes 44 bytes, so 43 is the longest input that has to be refused as too
    // short.
    EXPECT_FALSE(platform::unpackTzi(std::span(bytes).first(43), back));
}

// Needs the system's zone database in /usr/share/zoneinfo. zone.tab lies in the same folder but is
// plain text, so it tests a file that can be read and has no footer, as opposed to one that
// doesn't exist.
TEST(TimeZoneTablePosixTest, ReadsTheFooterOfACompiledZone) {
    EXPECT_EQ(platform::readZoneFooter("/usr/share/zoneinfo/Europe/Berlin"),
              std::optional<std::string>("CET-1CEST,M3.5.0,M10.5.0/3"));
    EXPECT_EQ(platform::readZoneFooter("/usr/share/zoneinfo/zone.tab"), std::nullopt);
    EXPECT_EQ(platform::readZoneFooter("/nonexistent"), std::nullopt);
}

// Keeps the TZ variable of the test process across tests that overwrite it.
class LocalZoneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text is copied at once, since a later setenv may invalidate the pointer that getenv
        // returned.
        if (const char* tz = ::getenv("TZ")) {
            saved_ = tz;
        }
    }
    void TearDown() override {
        // An unset TZ has to be removed again and not set to "", because an empty TZ selects UTC
        // while an unset one leaves the choice to the system.
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }
    std::optional<std::string> saved_;
};

TEST_F(LocalZoneTest, FromTheTzVariable) {
    struct Case {
        const char* tz;
        int32_t bias;
        uint16_t daylightMonth;
    };
    // The first rows name a zone directly, after a colon and by absolute path; the fourth is a
    // POSIX string. The rest name no zone and come out as UTC. A daylight month of 0 means that
    // the zone has no daylight rule.
    const Case cases[] = {
        {"America/New_York", 300, 3},
        {":Australia/Sydney", -600, 10},
        {"/usr/share/zoneinfo/Asia/Kolkata", -330, 0},
        {"<-03>3", 180, 0},
        {"", 0, 0},
        {"../../../etc/passwd", 0, 0},  // never leaves the zone folder; not a TZ string either
        {"Not/A_Zone", 0, 0},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        // Called again after each change of TZ, so a result remembered from the first call would
        // fail the second row.
        const TziRecord record = platform::localTimeZoneRecord();
        EXPECT_EQ(record.bias, c.bias) << c.tz;
        EXPECT_EQ(record.daylightDate.month, c.daylightMonth) << c.tz;
    }
}

TEST(TimeZoneTableTest, ServesEveryRowAsAKey) {
    const platform::hive::KeyNode& table = platform::timeZoneTableKey();
    EXPECT_EQ(table.childCount(), platform::timeZoneTableRows().size());
    EXPECT_GT(table.childCount(), 100u);
    // The lookup is in lower case while the Std value below has capitals: key names are matched
    // without regard to case.
    const platform::hive::KeyNode* berlin = table.child("w. europe standard time");
    ASSERT_NE(berlin, nullptr);
    EXPECT_EQ(berlin->value("Std")->asString(), "W. Europe Standard Time");
    EXPECT_EQ(berlin->value("Dlt")->asString(), "W. Europe Daylight Time");
    EXPECT_EQ(berlin->value("Display")->asString(), "(UTC+01:00) Europe/Berlin");
    TziRecord record;
    ASSERT_TRUE(platform::unpackTzi(berlin->value("TZI")->data, record));
    // Ties the table to the parser: the packed row has to equal what the footer of the Berlin zone
    // parses to.
    EXPECT_EQ(record, *platform::parsePosixTz("CET-1CEST,M3.5.0,M10.5.0/3"));
    const platform::hive::KeyNode* utc = table.child("UTC");
    ASSERT_NE(utc, nullptr);
    EXPECT_EQ(utc->value("Display")->asString(), "(UTC+00:00) Etc/UTC");
}

}  // namespace

namespace {

class TimeZoneRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hives_.emplace("tztest");
        dir_ = hives_->Dir();
        // With an empty path the machine.reg of a test would land in the working directory, so the
        // test stops before its body runs.
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { hives_.reset(); }
    // Optional, so that the hives begin in SetUp and end in TearDown instead of living as long as
    // the fixture object.
    std::optional<PrivateHives> hives_;
    std::filesystem::path dir_;
};

TEST_F(TimeZoneRegistryTest, TheGeneratedTableIsServedReadOnly) {
    platform::RegistryKey table;
    ASSERT_EQ(platform::RegistryKey::open(platform::RegRoot::LocalMachine,
                                          "software\\microsoft\\windows nt\\currentversion\\"
                                          "time zones",
                                          false, table),
              platform::kRegOk);
    std::string name;
    ASSERT_EQ(table.enumSubKey(0, name), platform::kRegOk);
    EXPECT_EQ(name, "Afghanistan Standard Time");  // case-insensitive order
    platform::RegistryKey zone;
    ASSERT_EQ(table.openSubKey("Pacific Standard Time", false, zone), platform::kRegOk);
    EXPECT_EQ(zone.getString("Display"), "(UTC-08:00) America/Los_Angeles");
    // The zone was opened without write access, so the write is refused here; the open further
    // down is refused because it asks for write access.
    EXPECT_EQ(zone.setString("Std", "x"), platform::kRegAccessDenied);
    platform::RegistryKey writable;
    EXPECT_EQ(platform::RegistryKey::open(platform::RegRoot::LocalMachine,
                                          std::string(platform::kTimeZonesKeyPath), true, writable),
              platform::kRegAccessDenied);
    // An unknown zone is reported as not found, which callers can tell from a refused access.
    EXPECT_EQ(table.openSubKey("No Such Zone", false, zone), platform::kRegNotFound);
}

TEST_F(TimeZoneRegistryTest, AMachineHiveWithTheKeyPinsTheTable) {
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the registry is asked for the key.
    std::ofstream(dir_ / "machine.reg")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\"
           "Test Standard Time]\n\"Std\"=\"Test Standard Time\"\n";
    platform::RegistryKey table;
    ASSERT_EQ(platform::RegistryKey::open(platform::RegRoot::LocalMachine,
                                          std::string(platform::kTimeZonesKeyPath), false, table),
              platform::kRegOk);
    std::string name;
    ASSERT_EQ(table.enumSubKey(0, name), platform::kRegOk);
    EXPECT_EQ(name, "Test Standard Time");
    // The single zone in the hive is the whole list: the generated rows are replaced, not added to
    // it.
    EXPECT_EQ(table.enumSubKey(1, name), platform::kRegNoMoreItems);
}

}  // namespace
