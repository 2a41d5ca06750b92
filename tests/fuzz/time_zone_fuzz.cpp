// Fuzz target: time-zone rules from outside: the input as a POSIX TZ text (the TZ variable, the
// footer of a zone file), its first 44 bytes as a stored "TZI" record (a pinned table in the
// machine hive), and, when it begins with "TZif", as a compiled zone file whose footer is read.
// Each rule found is then asked the questions a listing's dates ask of a server's zone.
//
// Checked: records pack and unpack to the same bytes and values; a parsed TZ text stays within
// the ranges POSIX allows; an offset is always one of the zone's two; a zone file footer is one
// printable line of the file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/FakeClock.h"
#include "platform/TimeZoneTablePosix.h"
#include "platform/TimeZoneTableRecord.h"
#include "src/connection/remote/dates/ListingDateSystemTime.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

void CheckRoundTrip(const platform::TziRecord& record) {
    const std::vector<uint8_t> bytes = platform::packTzi(record);
    FUZZ_CHECK(bytes.size() == platform::kTziSize);
    platform::TziRecord again;
    FUZZ_CHECK(platform::unpackTzi(bytes, again) && again == record);
}

// The questions a listing asks: daylight time and offset at moments around the rule's years.
void AskZone(const platform::TziRecord& record, uint64_t moment) {
    const TimeZoneInformation zone = FromTziRecord(record);
    const int64_t standard = int64_t{zone.Bias} + zone.StandardBias;
    const int64_t daylight = int64_t{zone.Bias} + zone.DaylightBias;
    const uint64_t moments[] = {
        moment, platform::kFileTimeUnixEpoch,
        platform::kFileTimeUnixEpoch + 1700000000ULL * platform::kFileTimeTicksPerSecond,
        platform::kFileTimeUnixEpoch + 4102444800ULL * platform::kFileTimeTicksPerSecond,  // 2100
    };
    for (const uint64_t at : moments) {
        const int32_t atUtc = OffsetAtUtc(zone, at);
        FUZZ_CHECK(atUtc == standard || atUtc == daylight);
        const int32_t atLocal = OffsetAtLocal(zone, at);
        FUZZ_CHECK(atLocal == standard || atLocal == daylight);
        SystemTime local;
        if (FileTimeToSystemTime(at, &local)) {
            const int32_t inYear = OffsetAtLocal(zone, at, local.wYear);
            FUZZ_CHECK(inYear == standard || inYear == daylight);
        }
    }
    uint64_t transition = 0;
    for (const int year : {1601, 1970, 2024, 2100, 30827}) {
        GetTransitionDate(year, zone.DaylightDate, &transition);
        GetTransitionDate(year, zone.StandardDate, &transition);
    }
    const platform::FakeClock clock;
    for (const int mode : {-1, 0, 1}) {
        int hours = 0;
        int minutes = 0;
        GetTimeZoneOffset(zone, &hours, &minutes, mode, clock);
        FUZZ_CHECK(hours * 60 + minutes == standard || hours * 60 + minutes == daylight);
    }
}

void CheckRuleDate(const platform::TziDate& date) {
    if (date.month == 0) {
        return;
    }
    FUZZ_CHECK(date.year == 0 && date.month <= 12 && date.day >= 1 && date.day <= 5 &&
               date.dayOfWeek <= 6 && date.second <= 59);
    const int32_t minutes = platform::tziRuleMinutes(date);
    FUZZ_CHECK(minutes >= -168 * 60 && minutes < 168 * 60);
}

void ReadTzText(std::string_view text) {
    const std::optional<platform::TziRecord> record = platform::parsePosixTz(text);
    if (!record) {
        return;
    }
    // Offsets are at most 167:59:59 either way.
    FUZZ_CHECK(record->bias > -168 * 60 && record->bias < 168 * 60);
    FUZZ_CHECK(record->standardBias == 0);
    FUZZ_CHECK(record->daylightBias > -2 * 168 * 60 && record->daylightBias < 2 * 168 * 60);
    CheckRuleDate(record->daylightDate);
    CheckRuleDate(record->standardDate);
    FUZZ_CHECK((record->daylightDate.month == 0) == (record->standardDate.month == 0));
    CheckRoundTrip(*record);
    AskZone(*record, platform::kFileTimeUnixEpoch);
}

void ReadZoneFile(std::string_view bytes) {
    char path[] = "/tmp/brev-zonefuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return;
    }
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    const std::optional<std::string> footer =
        written ? platform::readZoneFooter(path) : std::nullopt;
    unlink(path);
    if (!footer) {
        return;
    }
    const std::string line = "\n" + *footer + "\n";
    FUZZ_CHECK(!footer->empty() && bytes.size() >= line.size() &&
               bytes.substr(bytes.size() - line.size()) == line);
    for (const char c : *footer) {
        FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
    }
    ReadTzText(*footer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ReadTzText(text);

    if (size >= platform::kTziSize) {
        platform::TziRecord record;
        FUZZ_CHECK(platform::unpackTzi(std::span(data, size), record));
        const std::vector<uint8_t> bytes = platform::packTzi(record);
        FUZZ_CHECK(std::memcmp(bytes.data(), data, platform::kTziSize) == 0);
        uint64_t moment = 0;
        if (size >= platform::kTziSize + sizeof moment) {
            std::memcpy(&moment, data + platform::kTziSize, sizeof moment);
            moment &= ~(uint64_t{1} << 63);  // file times end at 2^63
        }
        AskZone(record, moment);
    } else {
        platform::TziRecord record;
        FUZZ_CHECK(!platform::unpackTzi(std::span(data, size), record));
    }

    if (text.substr(0, 4) == "TZif") {
        ReadZoneFile(text);
    }
    return 0;
}
