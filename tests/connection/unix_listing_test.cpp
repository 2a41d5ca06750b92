#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ListingTestSupport.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/listings/UnixListing.h"

namespace {

// What a parsed line must give; std::nullopt for "no entry".
struct Expected {
    uint32_t attributes;
    const char* name;
    uint64_t size;
    const char* owner;
    const char* group;
    uint32_t permissions;
    const char* utc;  // "1900-01-01 00:00:00" for an unknown date, "invalid" for none
    const char* path = "";
};

std::string Describe(const FileAttributes& item) {
    char text[256];
    std::snprintf(text, sizeof text, "attr=%x perm=%o size=%llu owner=[%s] group=[%s] time=%s",
                  item.attributes, item.permissions, static_cast<unsigned long long>(item.size),
                  item.GetOwner().c_str(), item.GetGroup().c_str(),
                  FtText(item.lastWriteTime).c_str());
    return text;
}

void ExpectItem(const FileAttributes& item, const Expected& e, const std::string& where) {
    EXPECT_EQ(item.attributes, e.attributes) << where;
    EXPECT_EQ(item.GetName(), e.name) << where;
    EXPECT_EQ(item.GetPath(), e.path) << where;
    EXPECT_EQ(item.size, e.size) << where;
    EXPECT_EQ(item.GetOwner(), e.owner) << where;
    EXPECT_EQ(item.GetGroup(), e.group) << where;
    EXPECT_EQ(item.permissions, e.permissions) << where;
    EXPECT_EQ(item.lastWriteTime == 0 ? std::string("invalid") : FtText(item.lastWriteTime), e.utc)
        << where;
}

std::vector<std::string> ReadLines(const std::string& file) {
    // The folder is given by the build: __FILE__ may be relative under a compiler cache.
    const auto path = std::filesystem::path(BREV_CONNECTION_FIXTURES) / file;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

constexpr uint32_t kFile = kAttributeFile;
constexpr uint32_t kDir = kAttributeDirectory;
constexpr uint32_t kLink = kAttributeLink;
constexpr uint32_t kDevice = kAttributeDevice;

struct ServerFixture {
    const char* file;
    const char* rootOwner;  // owner and group of root's files
    const char* ftpOwner;   // of the folder "pub"
    const char* ftpGroup;
    const char* future;  // the future date as listed: with its year, or as a time (nearest year)
    std::size_t entries;
};

// Through the listing dispatch, as the connection reads them, with the servers' zone UTC.
class UnixListingFixtureTest : public PrivateHiveTest {};

TEST_F(UnixListingFixtureTest, RealServerListings) {
    const platform::FakeClock clock = ClockAt(2026, 12, 17, 6);
    OperatingSystem os(clock);
    os.SetSystemType(kSystemUnix);
    ASSERT_TRUE(os.SetTimeZone("UTC"));
    const WarningCollector warnings;
    const ServerFixture servers[] = {
        {"unix-list-vsftpd.txt", "0", "102", "105", "2027-02-01 00:00:00", 19},
        {"unix-list-proftpd.txt", "root", "ftp", "ftp", "2027-02-01 12:00:00", 19},
        {"unix-list-pureftpd.txt", "0", "102", "105", "2027-02-01 12:00:00", 15},
        {"unix-list-pyftpdlib.txt", "root", "ftp", "ftp", "2027-02-01 12:00:00", 19},
    };
    for (const ServerFixture& server : servers) {
        const char* r = server.rootOwner;
        const char* now = "2026-12-17 05:53:00";
        const std::map<std::string, Expected> expected = {
            {" leading blank.txt", {kFile, " leading blank.txt", 2, r, r, 0644, now}},
            {"big.iso", {kFile, "big.iso", 5368709120ULL, r, r, 0644, now}},
            {"caf\xC3\xA9.txt", {kFile, "caf\xC3\xA9.txt", 2, r, r, 0644, now}},
            {"fifo", {kDevice, "fifo", 0, r, r, 0644, now}},
            {"future.txt", {kFile, "future.txt", 2, r, r, 0644, server.future}},
            {"hello.txt", {kFile, "hello.txt", 12, r, r, 0644, now}},
            {"link.txt", {kLink, "link.txt", 9, r, r, 0777, now}},
            {"loop0", {kDevice, "loop0", 0, r, r, 0644, now}},
            {"mid.txt", {kFile, "mid.txt", 4, r, r, 0644, "2026-06-15 00:00:00"}},
            {"name with spaces.txt", {kFile, "name with spaces.txt", 2, r, r, 0644, now}},
            {"noexec-suid", {kFile, "noexec-suid", 2, r, r, 04644, now}},
            {"null", {kDevice, "null", 0, r, r, 0644, now}},
            {"old.txt", {kFile, "old.txt", 4, r, r, 0644, "2020-03-04 00:00:00"}},
            {"pub", {kDir, "pub", 4096, server.ftpOwner, server.ftpGroup, 01777, now}},
            {"pub-link", {kLink, "pub-link", 3, r, r, 0777, now}},
            {"recent.txt", {kFile, "recent.txt", 7, r, r, 0644, "2026-11-30 08:15:00"}},
            {"setuid.sh", {kFile, "setuid.sh", 10, r, r, 04755, now}},
            {"shared", {kDir, "shared", 4096, r, r, 02775, now}},
            {"sock", {kDevice, "sock", 0, r, r, 0755, now}},
        };
        std::size_t entries = 0;
        for (const std::string& line : ReadLines(server.file)) {
            FileAttributes item;
            int continuation = 0;
            const std::string where = std::string(server.file) + ": " + line;
            if (os.ParseListingLine(line, item, continuation) != 0) {
                // Only "." and ".." are refused, and silently.
                EXPECT_TRUE(line.ends_with(" .") || line.ends_with(" ..")) << where;
                continue;
            }
            ++entries;
            const auto found = expected.find(item.GetName());
            ASSERT_NE(found, expected.end()) << where << " -> " << Describe(item);
            ExpectItem(item, found->second, where);
            EXPECT_EQ(item.IsRegularFile(), found->second.attributes == kFile) << where;
        }
        EXPECT_EQ(entries, server.entries) << server.file;
    }
    EXPECT_TRUE(warnings.texts.empty()) << warnings.texts.front();
}

struct LineCase {
    const char* source;  // where the form comes from
    const char* line;
    std::optional<Expected> expected;
};

TEST(UnixListingTest, FormsTable) {
    const platform::FakeClock clock = ClockAt(2026, 12, 17, 6);
    const TimeZoneInformation utc = Zone("UTC0");
    const LineCase cases[] = {
        {"total line", "total 24", std::nullopt},
        {"total line", "TOTAL 3", std::nullopt},
        {"month name first", "drwxr-xr-x   2 joe  staff   4096 Jul 10 12:34 docs",
         Expected{kDir, "docs", 4096, "joe", "staff", 0755, "2026-07-10 12:34:00"}},
        {"year before 1970", "-rw-r--r-- 1 joe staff 10 Dec 31  1969 old",
         Expected{kFile, "old", 10, "joe", "staff", 0644, "1969-12-31 00:00:00"}},
        {"year past 2038", "-rw-r--r-- 1 joe staff 10 Feb 29  2040 leap",
         Expected{kFile, "leap", 10, "joe", "staff", 0644, "2040-02-29 00:00:00"}},
        {"year past 2100", "-rw-r--r-- 1 joe staff 10 Dec 31  2107 far",
         Expected{kFile, "far", 10, "joe", "staff", 0644, "2107-12-31 00:00:00"}},
        {"no February 29 in 2100", "-rw-r--r-- 1 joe staff 10 Feb 29  2100 none",
         Expected{kFile, "none", 10, "joe", "staff", 0644, "1900-01-01 00:00:00"}},
        {"ACL marker", "-rw-r--r--+ 1 joe staff 10 Jan  1  2001 a b",
         Expected{kFile, "a b", 10, "joe", "staff", 0644, "2001-01-01 00:00:00"}},
        {"year right-aligned", "-rw-r--r-- 1 joe staff 10 Jan 1 2001  name",
         Expected{kFile, "name", 10, "joe", "staff", 0644, "2001-01-01 00:00:00"}},
        {"leading blank kept after a time", "-rw-r--r-- 1 joe staff 10 Jan 1 12:34  name",
         Expected{kFile, " name", 10, "joe", "staff", 0644, "2027-01-01 12:34:00"}},
        {"link", "lrwxrwxrwx 1 joe staff 7 Jul 10 12:34 link -> a -> b",
         Expected{kLink, "link -> a", 7, "joe", "staff", 0777, "2026-07-10 12:34:00"}},
        {"device major, minor", "crw-rw-rw- 1 root root 1, 3 Jul 10 12:34 null",
         Expected{kDevice, "null", 0, "root", "root", 0666, "2026-07-10 12:34:00"}},
        {"device, one number", "brw-r----- 1 root disk 8 Jul 10 12:34 sda",
         Expected{kDevice, "sda", 8, "root", "disk", 0640, "2026-07-10 12:34:00"}},
        {"device without group", "prw-r--r-- 1 root 0 Jul 10 12:34 fifo",
         Expected{kDevice, "fifo", 0, "root", "", 0644, "2026-07-10 12:34:00"}},
        {"group glued to the size", "-rw-r--r-- 1 joe staff123 Jul 10 12:34 f",
         Expected{kFile, "f", 123, "joe", "staff", 0644, "2026-07-10 12:34:00"}},
        {"glued group of digits only", "-rw-r--r-- -1 joe 123 Jul 10\t12:34 f", std::nullopt},
        // The same with a plain link count fits "size first" earlier: the owner reads as a month.
        {"template order", "-rw-r--r-- 1 joe 123 Jul 10\t12:34 f",
         Expected{kFile, "12:34 f", 1, "", "", 0644, "1900-01-01 00:00:00"}},
        {"owner glued to the size", "-rw-r--r-- 1 joe123456 Jul 10 2003 f",
         Expected{kFile, "f", 123456, "joe", "", 0644, "2003-07-10 00:00:00"}},
        {"set-id and sticky bits", "drwxrwsrwt 2 a b 1 Jul 10 12:34 d",
         Expected{kDir, "d", 1, "a", "b", 07777 & 0x7FF, "2026-07-10 12:34:00"}},
        {"capital set-id bits", "-rwSr-Sr-T 1 a b 1 Jul 10 12:34 f",
         Expected{kFile, "f", 1, "a", "b", 0xFA4, "2026-07-10 12:34:00"}},
        // Names are handed on whole; the listing dispatch refuses those that are no plain name
        // (operating_system_test).
        {"name with a path", "drwxr-xr-x 2 a b 1 Jul 10 12:34 sub/dir/",
         Expected{kDir, "sub/dir", 1, "a", "b", 0755, "2026-07-10 12:34:00"}},
        {"name below the root", "-rw-r--r-- 1 a b 1 Jul 10 12:34 /x",
         Expected{kFile, "/x", 1, "a", "b", 0644, "2026-07-10 12:34:00"}},
        {"folder marked with a slash (ls -p)", "drwxr-xr-x 2 a b 1 Jul 10 12:34 docs/",
         Expected{kDir, "docs", 1, "a", "b", 0755, "2026-07-10 12:34:00"}},
        {"unknown month", "-rw-r--r-- 1 a b 1 Foo 10 12:34 f",
         Expected{kFile, "f", 1, "a", "b", 0644, "1900-01-01 00:00:00"}},
        // ls --time-style=long-iso: the entry keeps its name, its date is unknown.
        {"long-iso date", "-rw-r--r-- 1 a b 1 2027-01-15 10:00 f",
         Expected{kFile, "f", 1, "a", "b", 0644, "1900-01-01 00:00:00"}},
        {"unknown kind", "x-rw-r--r-- 1 a b 1 Jul 10 12:34 f", std::nullopt},
        {"numeric month, UTF-8 suffixes",
         "-rw-r--r--   1 joe  staff   10  7\xE6\x9C\x88 10\xE6\x97\xA5 12:34 f",
         Expected{kFile, "f", 10, "joe", "staff", 0644, "2026-07-10 12:34:00"}},
        {"numeric month, Shift-JIS suffixes and a year",
         "-rw-r--r--   1 joe  staff   10 12\x8C\x8E 31\x93\xFA  2003\x94\x4E f",
         Expected{kFile, "f", 10, "joe", "staff", 0644, "2003-12-31 00:00:00"}},
        {"day, dot, month", "-rw-r--r--   1 joe  staff   10 10. M\xC3\xA4r 12:34 f",
         Expected{kFile, "f", 10, "joe", "staff", 0644, "2027-03-10 12:34:00"}},
        {"day then month", "-rw-r--r-- 1 joe staff 10 10 okt  2003 f",
         Expected{kFile, "f", 10, "joe", "staff", 0644, "2003-10-10 00:00:00"}},
        {"no group, day, dot, month", "-rw-r--r--   1 joe 10 10. Jul 12:34 f",
         Expected{kFile, "f", 10, "joe", "", 0644, "2026-07-10 12:34:00"}},
        {"no group", "-rw-r--r--   1 joe 10 Jul 10 12:34 f",
         Expected{kFile, "f", 10, "joe", "", 0644, "2026-07-10 12:34:00"}},
        {"size first, time and year", "-rw-r--r-- 10 Jul 10 12:34:56 2003 f",
         Expected{kFile, "f", 10, "", "", 0644, "2003-07-10 12:34:56"}},
        {"no size, time and year", "dr--r--r--   / Jul 10 12:34:56 2003 f",
         Expected{kDir, "f", 0, "", "", 0444, "2003-07-10 12:34:56"}},
        {"no group, day then month", "-rw-r--r--   1 joe 10 10 Jul 12:34 f",
         Expected{kFile, "f", 10, "joe", "", 0644, "2026-07-10 12:34:00"}},
        {"no link count", "-rw-r--r-- joe staff 10 Jul 10 12:34 f",
         Expected{kFile, "f", 10, "joe", "staff", 0644, "2026-07-10 12:34:00"}},
        {"two extra columns", "-rw-r--r--   1 joe staff x y 10 Jul 10 12:34 f",
         Expected{kFile, "f", 10, "joe", "staff", 0644, "2026-07-10 12:34:00"}},
        {"over 4 GiB", "-rw-r--r-- 1 a b 18446744073709551615 Jan 1 2001 big",
         Expected{kFile, "big", 18446744073709551615ULL, "a", "b", 0644, "2001-01-01 00:00:00"}},
        {"size past 64 bits", "-rw-r--r-- 1 a b 18446744073709551616 Jan 1 2001 f", std::nullopt},
        // A negative size is never read as a huge one; a later layout reads the line its way.
        {"negative size", "-rw-r--r-- 1 a b -5 Jan 1 2001 f",
         Expected{kFile, "1 2001 f", 0, "a", "", 0644, "1900-01-01 00:00:00"}},
        {"day that no month has", "-rw-r--r-- 1 a b 1 Apr 31 2001 f",
         Expected{kFile, "f", 1, "a", "b", 0644, "1900-01-01 00:00:00"}},
        {"day past 16 bits", "-rw-r--r-- 1 a b 1 Apr 65537 2001 f",
         Expected{kFile, "f", 1, "a", "b", 0644, "1900-01-01 00:00:00"}},
        {"short permission token", "-rw       1 a b 1 Jan 1 2001 f",
         Expected{kFile, "f", 1, "a", "b", 0600, "2001-01-01 00:00:00"}},
        {"line ends inside the permissions", "-rw-r--r--", std::nullopt},
        {"line ends after the permissions", "-rw-r--r-- ", std::nullopt},
        {"cut short", "-rw-r--r-- 1 a b 1 Jan", std::nullopt},
        // A good date and no name: the owner-glued layout must not take the date for a name.
        {"no name (review finding)", "-rw-r--r-- 1 a b 1 Jan 1 2001 ", std::nullopt},
        {"no name, line ends at the year", "-rw-r--r--   1 u g  12 Jan  1 2020", std::nullopt},
        {"no name after a time", "drwxr-xr-x 2 a b 4096 Jul 10 12:34 ", std::nullopt},
        {"device without a name", "crw-rw-rw- 1 root root 1, 3 Jul 10 12:34 ", std::nullopt},
        // The date columns do not read as one: the line is left to the layouts further on.
        {"size first, one-letter name, nothing after", "-rw-r--r-- 10 Jul 10 12:34:56 2003 f",
         Expected{kFile, "f", 10, "", "", 0644, "2003-07-10 12:34:56"}},
        {"size first, no name", "-rw-r--r-- 10 Jul 10 12:34:56 2003 ", std::nullopt},
        {"dot entry", "drwxr-xr-x 2 a b 1 Jan 1 2001 .",
         Expected{kDir, ".", 1, "a", "b", 0755, "2001-01-01 00:00:00"}},
        {"dot-dot entry", "drwxr-xr-x 2 a b 1 Jan 1 2001 ..",
         Expected{kDir, "..", 1, "a", "b", 0755, "2001-01-01 00:00:00"}},
        {"a name of slashes", "drwxr-xr-x 2 a b 1 Jan 1 2001 //",
         Expected{kDir, "/", 1, "a", "b", 0755, "2001-01-01 00:00:00"}},
        {"empty line", "", std::nullopt},
    };
    for (const LineCase& c : cases) {
        FileAttributes item;
        const bool entry = Unix::ParseListLine(c.line, item, utc, clock);
        ASSERT_EQ(entry, c.expected.has_value())
            << c.source << ": " << c.line << " -> " << Describe(item);
        if (entry) {
            ExpectItem(item, *c.expected, std::string(c.source) + ": " + c.line);
        }
    }
}

// A NUL is part of the name, never its end: the dispatch then refuses the whole name instead of
// taking the part before the NUL for it.
TEST(UnixListingTest, EmbeddedNulStaysInTheName) {
    const platform::FakeClock clock = ClockAt(2026, 12, 17, 6);
    FileAttributes item;
    static constexpr char kLine[] = "-rw-r--r-- 1 a b 1 Jan 1 2001 f\0/etc/passwd";
    const std::string line(kLine, sizeof kLine - 1);
    ASSERT_TRUE(Unix::ParseListLine(line, item, Zone("UTC0"), clock));
    EXPECT_EQ(item.GetName(), std::string("f\0/etc/passwd", 13));
    EXPECT_EQ(item.GetPath(), "");
}

TEST(UnixListingTest, LongFieldsAreNotCut) {
    const platform::FakeClock clock = ClockAt(2026, 12, 17, 6);
    const std::string owner(600, 'o');
    const std::string name(70000, 'n');
    const std::string line = "-rw-r--r-- 1 " + owner + " g 1 Jan 1 2001 " + name;
    FileAttributes item;
    ASSERT_TRUE(Unix::ParseListLine(line, item, Zone("UTC0"), clock));
    EXPECT_EQ(item.GetOwner(), owner);
    EXPECT_EQ(item.GetName(), name);
}

// Daylight time of the server's zone is decided at the listed time, not when the listing is read
// (June 30 here, within half a year of every date listed, so all are in 2026): summer dates are
// an hour closer to UTC than winter ones.
TEST(UnixListingTest, ServerZoneDaylightAtTheListedTime) {
    const platform::FakeClock clock = ClockAt(2026, 6, 30, 6);
    const TimeZoneInformation newYork = Zone("EST5EDT,M3.2.0,M11.1.0");
    const TimeZoneInformation sydney = Zone("AEST-10AEDT,M10.1.0,M4.1.0/3");
    const TimeZoneInformation berlin = Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const TimeZoneInformation kathmandu = Zone("<+0545>-5:45");
    const TimeZoneInformation lordHowe = Zone("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0");
    struct Case {
        const TimeZoneInformation* zone;
        const char* line;
        const char* utc;
    };
    const Case cases[] = {
        {&newYork, "-rw-r--r-- 1 a b 1 Jul 10 12:34 f", "2026-07-10 16:34:00"},
        {&newYork, "-rw-r--r-- 1 a b 1 Dec 10 12:34 f", "2026-12-10 17:34:00"},
        {&newYork, "-rw-r--r-- 1 a b 1 Mar  8  2026 f", "2026-03-08 05:00:00"},
        {&sydney, "-rw-r--r-- 1 a b 1 Jul 10 12:34 f", "2026-07-10 02:34:00"},
        {&sydney, "-rw-r--r-- 1 a b 1 Dec 10 12:34 f", "2026-12-10 01:34:00"},
        // Either side of the spring change, and off the hour.
        {&berlin, "-rw-r--r-- 1 a b 1 Mar 29 01:59 f", "2026-03-29 00:59:00"},
        {&berlin, "-rw-r--r-- 1 a b 1 Mar 29 03:00 f", "2026-03-29 01:00:00"},
        {&berlin, "-rw-r--r-- 1 a b 1 Oct 25 03:00 f", "2026-10-25 02:00:00"},
        {&kathmandu, "-rw-r--r-- 1 a b 1 Jul 10 12:34 f", "2026-07-10 06:49:00"},
        {&lordHowe, "-rw-r--r-- 1 a b 1 Jan 10 12:34 f", "2026-01-10 01:34:00"},
        {&lordHowe, "-rw-r--r-- 1 a b 1 Jul 10 12:34 f", "2026-07-10 02:04:00"},
        // The unknown date is never shifted.
        {&sydney, "-rw-r--r-- 1 a b 1 Xyz 10 12:34 f", "1900-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        FileAttributes item;
        ASSERT_TRUE(Unix::ParseListLine(c.line, item, *c.zone, clock)) << c.line;
        EXPECT_EQ(FtText(item.lastWriteTime), c.utc) << c.line;
    }
}

// A date that no calendar has is as unknown as an unknown month: the 1900 mark, never a
// FILETIME of 0 (1601), which would read as a very old file.
TEST(UnixListingTest, ImpossibleDatesGetTheUnknownMark) {
    const platform::FakeClock clock = ClockAt(2026, 12, 17, 6);
    const TimeZoneInformation berlin = Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        const char* where;
        const char* line;
        const char* utc;
    };
    const Case cases[] = {
        {"February 29 of a common year", "-rw-r--r-- 1 a b 1 Feb 29  2023 f",
         "1900-01-01 00:00:00"},
        {"February 29 of a leap year (good)", "-rw-r--r-- 1 a b 1 Feb 29  2024 f",
         "2024-02-28 23:00:00"},
        {"February 30", "-rw-r--r-- 1 a b 1 Feb 30  2024 f", "1900-01-01 00:00:00"},
        {"day 99", "-rw-r--r-- 1 a b 1 Jan 99  2024 f", "1900-01-01 00:00:00"},
        {"day 0", "-rw-r--r-- 1 a b 1 Jan  0  2024 f", "1900-01-01 00:00:00"},
        {"25:61", "-rw-r--r-- 1 a b 1 Jan  9 25:61 f", "1900-01-01 00:00:00"},
        {"23:60", "-rw-r--r-- 1 a b 1 Jan  9 23:60 f", "1900-01-01 00:00:00"},
        {"year 0", "-rw-r--r-- 1 a b 1 Jan  9     0 f", "1900-01-01 00:00:00"},
        {"year 0, time then year", "-rw-r--r-- 10 Jan 9 12:34:56 0 f", "1900-01-01 00:00:00"},
        {"second 61, time then year", "-rw-r--r-- 10 Jan 9 12:34:61 2003 f", "1900-01-01 00:00:00"},
        {"before FILETIME's start once shifted to UTC", "-rw-r--r-- 1 a b 1 Jan  1  1601 f",
         "1900-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        FileAttributes item;
        ASSERT_TRUE(Unix::ParseListLine(c.line, item, berlin, clock)) << c.where;
        EXPECT_EQ(FtText(item.lastWriteTime), c.utc) << c.where << ": " << c.line;
    }
}

// A listed time without a year is in the year nearest the server's own date, not the UTC
// date: clocks pinned (UTC) just around half-year and year ends.
TEST(UnixListingTest, YearOfTimesAtTheServersMonthEdges) {
    const TimeZoneInformation berlin = Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const TimeZoneInformation newYork = Zone("EST5EDT,M3.2.0,M11.1.0");
    struct Case {
        const char* where;
        const TimeZoneInformation* zone;
        uint64_t now;
        const char* line;
        const char* utc;
    };
    const Case cases[] = {
        {"CET server at 00:30 on New Year's Day (review finding)", &berlin,
         Ft(2024, 12, 31, 23, 30), "-rw-r--r-- 1 a b 1 Jan  1 00:15 f", "2024-12-31 23:15:00"},
        {"CET server, the evening before, same clock", &berlin, Ft(2024, 12, 31, 23, 30),
         "-rw-r--r-- 1 a b 1 Dec 31 22:00 f", "2024-12-31 21:00:00"},
        {"CEST server at 00:30 on July 1", &berlin, Ft(2024, 6, 30, 22, 30),
         "-rw-r--r-- 1 a b 1 Jul  1 00:15 f", "2024-06-30 22:15:00"},
        {"CET server at 23:30 on June 30, a December five months ahead", &berlin,
         Ft(2024, 6, 30, 21, 30), "-rw-r--r-- 1 a b 1 Dec  1 10:00 f", "2024-12-01 09:00:00"},
        {"New York server at 22:00 on June 30, a December five and a half months ahead", &newYork,
         Ft(2025, 7, 1, 2, 0), "-rw-r--r-- 1 a b 1 Dec 15 10:00 f", "2025-12-15 15:00:00"},
        // Half a year from a moment between the UTC time and the server's: only the server's
        // own date gives the year.
        {"CET server at 00:30 on New Year's Day, a July half a year away", &berlin,
         Ft(2024, 12, 31, 23, 30), "-rw-r--r-- 1 a b 1 Jul  2 12:00 f", "2025-07-02 10:00:00"},
        {"New York server at 22:00 on New Year's Eve, a July half a year away", &newYork,
         Ft(2025, 1, 1, 3, 0), "-rw-r--r-- 1 a b 1 Jul  2 12:30 f", "2024-07-02 16:30:00"},
        {"New York server at 22:00 on June 30, a June time", &newYork, Ft(2025, 7, 1, 2, 0),
         "-rw-r--r-- 1 a b 1 Jun 30 21:50 f", "2025-07-01 01:50:00"},
        {"New York server at 22:00 on New Year's Eve", &newYork, Ft(2025, 1, 1, 3, 0),
         "-rw-r--r-- 1 a b 1 Dec 31 21:50 f", "2025-01-01 02:50:00"},
        {"A year as listed is never inferred", &berlin, Ft(2024, 12, 31, 23, 30),
         "-rw-r--r-- 1 a b 1 Jan  1  2024 f", "2023-12-31 23:00:00"},
    };
    for (const Case& c : cases) {
        const platform::FakeClock clock(1000000, c.now);
        FileAttributes item;
        ASSERT_TRUE(Unix::ParseListLine(c.line, item, *c.zone, clock)) << c.where;
        EXPECT_EQ(FtText(item.lastWriteTime), c.utc) << c.where;
    }
}

}  // namespace
