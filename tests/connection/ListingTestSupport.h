/*
 * Turns plain numbers and POSIX zone strings into the times, clocks and zone rules that listing
 * tests compare. Bad input to these builders is recorded as a test failure where a conversion can
 * detect it, and the test runs on. The fixture gives each test its own hives and drops the shared
 * zone data whenever the registry behind it changes, so nothing carries over between tests.
 */
#pragma once
// Helpers shared by the listing, date and zone tests: pinned clocks, dates as FILETIMEs, zone
// rules from POSIX strings, and a private machine hive.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/FakeClock.h"
#include "platform/Registry.h"
#include "platform/TimeZoneTablePosix.h"
#include "src/connection/remote/dates/ListingDateSystemTime.h"
#include "src/connection/remote/dates/TimeZone.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/util/report/ReportMessageManager.h"
#include "src/util/report/ReportTopics.h"
#include "tests/common/PrivateHives.h"

// A date that cannot be converted fails the test with its numbers and yields 0.
inline uint64_t Ft(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    SystemTime t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    uint64_t ft = 0;
    EXPECT_TRUE(SystemTimeToFileTime(t, &ft)) << year << "-" << month << "-" << day;
    return ft;
}

// Unlike Ft, this does not check the date.
inline SystemTime St(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    SystemTime t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    return t;
}

// The way back from Ft, to whole seconds: Ft(2024, 3, 5) reads "2024-03-05 00:00:00".
inline std::string FtText(uint64_t ft) {
    SystemTime t;
    if (!FileTimeToSystemTime(ft, &t)) {
        return "invalid";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return text;
}

inline platform::FakeClock ClockAt(int year, int month, int day, int hour = 12) {
    return platform::FakeClock(1000000, Ft(year, month, day, hour));
}

inline TimeZoneInformation Zone(const char* posix) {
    const auto record = platform::parsePosixTz(posix);
    // A string that does not parse fails the test, and the default record below avoids reading an
    // empty optional.
    EXPECT_TRUE(record.has_value()) << posix;
    return FromTziRecord(record.value_or(platform::TziRecord{}));
}

// A private machine hive (absent unless written), so the registry serves the generated table.
class PrivateHiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hives_.emplace("rsys");
        dir_ = hives_->Dir();
        // PrivateHives leaves its folder empty when it could not make one.
        ASSERT_FALSE(dir_.empty());
        // Comes after the hives are in place, so zone data loaded earlier from another registry is
        // not reused.
        TimeZone::ResetShared();
    }
    void TearDown() override {
        TimeZone::ResetShared();
        hives_.reset();
    }
    void WriteMachineHive(const std::string& text) {
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the registry is reset. The shared zone goes last, as it depends on the registry.
        std::ofstream(dir_ / "machine.reg") << text;
        platform::resetRegistry();
        TimeZone::ResetShared();
    }
    // Optional, so that the hives begin in SetUp and end in TearDown.
    std::optional<PrivateHives> hives_;
    std::filesystem::path dir_;
};

// Collects the warnings reported while it exists.
class WarningCollector final : public YReportMessageDestination {
  public:
    WarningCollector() {
        AddTopic(kTopicWarning, "WARNING");
        ReportMessageManager::Instance().AddDestination(this);
    }
    ~WarningCollector() override { ReportMessageManager::Instance().RemoveDestination(this); }
    void Report(IReportMessageParams& message) override {
        // Other topics are passed over, and the text is kept in its one-line form.
        if (HasTopic(message.GetTopic())) {
            texts.emplace_back(message.GetTextOneLine());
        }
    }
    std::vector<std::string> texts;
};
