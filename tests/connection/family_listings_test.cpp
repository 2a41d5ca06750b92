// The listing families other than UNIX, read through the listing dispatch as the connection reads
// them: each line (or, for VMS, each pair of lines) gives one entry or none. Dates are checked
// with the server zone UTC and a pinned clock (2026-03-05), so inferred and two-digit years are
// fixed: "Jul 10 12:34" is last year's July, years 00 to 31 are 20xx, 32 to 99 19xx.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ListingTestSupport.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/listings/DosListing.h"
#include "src/util/ResultCodes.h"

namespace {

constexpr uint32_t kFile = kAttributeFile;
constexpr uint32_t kDir = kAttributeDirectory;
constexpr uint32_t kLink = kAttributeLink;
constexpr uint32_t kDevice = kAttributeDevice;
// The text expected for a date that is missing or cannot be read; the entry itself is still kept.
constexpr const char* kUnknown = "1900-01-01 00:00:00";

// What one entry must come out as. `owner` and `group` default to empty, so a row that leaves them
// out asserts that the parser reported neither, even where the line shows a user name.
struct Expected {
    uint32_t attributes;
    const char* name;
    uint64_t size;
    const char* utc;
    const char* owner = "";
    const char* group = "";
};

// `lines` holds a single listing line, or two where the entry runs on. The expected entry, or its
// absence, is judged after the last of them.
struct Case {
    const char* source;  // where the line comes from
    std::vector<std::string> lines;
    std::optional<Expected> expected;  // nullopt: no entry
};

class FamilyListingTest : public PrivateHiveTest {
  protected:
    // Feeds the lines of each case through ParseListingLine and compares the finished entry. One
    // OperatingSystem serves the whole table, so state left behind by one line could upset the
    // cases after it, while the entry and the continuation flag start fresh for each case.
    void Check(int systemType, const std::vector<Case>& cases) {
        const platform::FakeClock clock = ClockAt(2026, 3, 5);
        OperatingSystem os(clock);
        os.SetSystemType(systemType);
        // With the zone at UTC the time in the line and the expected text agree, with no shift to
        // work out.
        ASSERT_TRUE(os.SetTimeZone("UTC"));
        for (const Case& c : cases) {
            FileAttributes item;
            // Lives outside the line loop because it goes back to the parser with the next line: 1
            // after a first line says that the same `item` is still waiting for its details.
            int continuation = 0;
            uint32_t result = 0;
            for (std::size_t i = 0; i < c.lines.size(); ++i) {
                result = os.ParseListingLine(c.lines[i], item, continuation);
                if (i + 1 < c.lines.size()) {
                    // A line with a successor in its case must leave the entry open and still
                    // report 0. If it were skipped, the name would be lost before the details
                    // arrive.
                    ASSERT_EQ(result, 0u) << c.source;
                    ASSERT_EQ(continuation, 1) << c.source << ": the entry goes on";
                }
            }
            // Checked for skipped lines too: a flag left at 1 after garbage would make the
            // following listing line count as the rest of an entry that was already given up.
            EXPECT_EQ(continuation, 0) << c.source;
            if (!c.expected) {
                // A line without an entry has its own result code, so the test can tell a
                // deliberate skip from another failure. The name in the message shows what was
                // wrongly read from the line.
                EXPECT_EQ(result, KMQ_E_LINE_SKIPPED)
                    << c.source << ": " << c.lines.back() << " -> " << item.GetName();
                continue;
            }
            // A wrong result leaves Check at once, so the later cases of the table do not run. The
            // field checks below are EXPECTs, so one entry can report several wrong fields
            // together.
            ASSERT_EQ(result, 0u) << c.source << ": " << c.lines.back();
            const Expected& e = *c.expected;
            EXPECT_EQ(item.attributes, e.attributes) << c.source;
            EXPECT_EQ(item.GetName(), e.name) << c.source;
            // An entry is a name of a single level, so the path has to stay empty for all
            // families.
            EXPECT_EQ(item.GetPath(), "") << c.source;
            EXPECT_EQ(item.size, e.size) << c.source;
            EXPECT_EQ(FtText(item.lastWriteTime), e.utc) << c.source;
            EXPECT_EQ(item.GetOwner(), e.owner) << c.source;
            EXPECT_EQ(item.GetGroup(), e.group) << c.source;
            // For Mac OS the value is compared with itself and passes whatever it is. The other
            // families must leave 0, even for lines in UNIX style that show rwx letters.
            EXPECT_EQ(item.permissions, systemType == kSystemMacOs ? item.permissions : 0u)
                << c.source;
        }
    }
};

// Numeric dates are month first, so 07-10-03 is 10 July. The hour 12 is the special one: 12:05AM
// becomes 00:05 and 12:34PM stays 12:34, while 01:05PM becomes 13:05 and 13:34 without a suffix is
// taken as it stands. A size separator counts only with three digits behind it: 1,234,567 and
// 1.234.567 both give 1234567, but in "1,23 x" the size ends at 1 and the name becomes ",23 x".
TEST_F(FamilyListingTest, DosAndIis) {
    // A bad date and a bad name end differently. Month 13 or February 30 keeps the entry with an
    // unknown time, whereas a nested name, the parent folder or a size above 18446744073709551615
    // drops the line. The UNIX-style rows show an owner in the text but expect owner and group
    // empty. The NUL row gives its string an explicit length, because a plain literal would end at
    // the "a" and pass as an ordinary file.
    Check(
        kSystemWindowsNt,
        {
            {"IIS, two-digit year, folder at noon",
             {"07-10-03  12:34PM       <DIR>          My Files"},
             Expected{kDir, "My Files", 0, "2003-07-10 12:34:00"}},
            {"IIS, 12 AM is midnight",
             {"07-10-03  12:05AM                 1024 a.txt"},
             Expected{kFile, "a.txt", 1024, "2003-07-10 00:05:00"}},
            {"IIS, PM adds twelve hours",
             {"07-10-03  01:05PM                 1024 a.txt"},
             Expected{kFile, "a.txt", 1024, "2003-07-10 13:05:00"}},
            {"IIS, four-digit year, size past 32 bits",
             {"07-10-2003  11:59PM           5368709120 big.iso"},
             Expected{kFile, "big.iso", 5368709120ULL, "2003-07-10 23:59:00"}},
            {"dir, size with comma groups",
             {"12-31-25  11:59PM         1,234,567 comma.bin"},
             Expected{kFile, "comma.bin", 1234567, "2025-12-31 23:59:00"}},
            {"dir, size with dot groups",
             {"12-31-25  11:59PM         1.234.567 dot.bin"},
             Expected{kFile, "dot.bin", 1234567, "2025-12-31 23:59:00"}},
            {"dir, groups past 32 bits",
             {"12-31-2025  11:59PM  5,368,709,120 big.iso"},
             Expected{kFile, "big.iso", 5368709120ULL, "2025-12-31 23:59:00"}},
            {"name first, size with groups",
             {"readme.txt 1,024 07-10-03 12:34"},
             Expected{kFile, "readme.txt", 1024, "2003-07-10 12:34:00"}},
            {"size first, size with groups",
             {"1.024 07-10-03 12:34 a b.txt"},
             Expected{kFile, "a b.txt", 1024, "2003-07-10 12:34:00"}},
            {"a group of two digits is no group",
             {"07-10-03  12:34PM  1,23 x"},
             Expected{kFile, ",23 x", 1, "2003-07-10 12:34:00"}},
            {"IIS, four-digit year, folder",
             {"12-31-2025  09:15AM       <DIR>          Reports 2025"},
             Expected{kDir, "Reports 2025", 0, "2025-12-31 09:15:00"}},
            {"IIS, 24-hour clock",
             {"07-10-03  13:34                 1024 b.txt"},
             Expected{kFile, "b.txt", 1024, "2003-07-10 13:34:00"}},
            {"IIS, UNIX style, owner and group",
             {"-rwxrwxrwx   1 owner    group         1024 Jul 10 12:34 unix.txt"},
             Expected{kFile, "unix.txt", 1024, "2026-07-10 12:34:00"}},
            {"IIS, UNIX style, folder with a year",
             {"drwxrwxrwx   1 owner    group            0 Jan  2  2001 unixdir"},
             Expected{kDir, "unixdir", 0, "2001-01-02 00:00:00"}},
            {"IIS, UNIX style, no group",
             {"-rwxrwxrwx   1 owner       7 Jan  2 08:00 nogroup.txt"},
             Expected{kFile, "nogroup.txt", 7, "2026-01-02 08:00:00"}},
            {"three-letter month, seconds",
             {"1024 JUL-10-2003 12:34:56 a.txt"},
             Expected{kFile, "a.txt", 1024, "2003-07-10 12:34:56"}},
            {"three-letter month, folder",
             {"0 JUL-10-2003 12:34:56 sub <DIR>"},
             Expected{kDir, "sub", 0, "2003-07-10 12:34:56"}},
            {"name first",
             {"readme.txt 1024 07-10-03 12:34"},
             Expected{kFile, "readme.txt", 1024, "2003-07-10 12:34:00"}},
            {"name first, folder",
             {"TOOLS <DIR> 07-10-03 12:34"},
             Expected{kDir, "TOOLS", 0, "2003-07-10 12:34:00"}},
            {"name first, month name",
             {"a.txt 1024 Jul 10 03 12:34 x"},
             Expected{kFile, "a.txt", 1024, "2003-07-10 12:34:00"}},
            {"name first, month name, folder",
             {"docs <DIR> Jul 10 03 12:34 x"},
             Expected{kDir, "docs", 0, "2003-07-10 12:34:00"}},
            {"OS/2 folder",
             {"                 0           DIR   07-10-03   12:34  sub"},
             Expected{kDir, "sub", 0, "2003-07-10 12:34:00"}},
            {"OS/2 file",
             {"      1234      A          07-10-03   12:34  CONFIG.SYS"},
             Expected{kFile, "CONFIG.SYS", 1234, "2003-07-10 12:34:00"}},
            {"size first",
             {"1024 07-10-03 12:34 a b.txt"},
             Expected{kFile, "a b.txt", 1024, "2003-07-10 12:34:00"}},
            {"year 31 is this century",
             {"07-10-31  12:34PM  5 y31.txt"},
             Expected{kFile, "y31.txt", 5, "2031-07-10 12:34:00"}},
            {"year 00 is 2000",
             {"01-01-00  12:00AM  5 y00.txt"},
             Expected{kFile, "y00.txt", 5, "2000-01-01 00:00:00"}},
            {"year 99 is 1999",
             {"12-31-99  11:59PM  5 y99.txt"},
             Expected{kFile, "y99.txt", 5, "1999-12-31 23:59:00"}},
            {"four-digit year 1969",
             {"12-31-1969  11:59PM  5 y1969.txt"},
             Expected{kFile, "y1969.txt", 5, "1969-12-31 23:59:00"}},
            {"four-digit year 2107",
             {"12-31-2107  11:59PM  5 y2107.txt"},
             Expected{kFile, "y2107.txt", 5, "2107-12-31 23:59:00"}},
            {"year 32 is the last",
             {"07-10-32  12:34PM  5 y32.txt"},
             Expected{kFile, "y32.txt", 5, "1932-07-10 12:34:00"}},
            {"month 13", {"13-10-03  12:34PM  5 bad.txt"}, Expected{kFile, "bad.txt", 5, kUnknown}},
            {"February 30",
             {"02-30-03  12:34PM  5 bad.txt"},
             Expected{kFile, "bad.txt", 5, kUnknown}},
            {"dir header", {" Volume in drive C is DATA"}, std::nullopt},
            {"dir header", {" Directory of C:\\data"}, std::nullopt},
            {"dir trailer", {"               2 File(s)          1,024 bytes"}, std::nullopt},
            {"size past 64 bits", {"07-10-03  12:34PM  99999999999999999999 a"}, std::nullopt},
            {"nested name", {"07-10-03  12:34PM  1024 sub\\file.txt"}, std::nullopt},
            {"hostile name", {"07-10-03  12:34PM  1024 ../../etc/passwd"}, std::nullopt},
            {"hostile name", {"07-10-03  12:34PM  1024 C:/x"}, std::nullopt},
            {"parent folder", {"07-10-03  12:34PM       <DIR>          .."}, std::nullopt},
            {"NUL in a name", {std::string("07-10-03  12:34PM  1 a\0b", 25)}, std::nullopt},
        });
}

// A file line carries three numbers and the third is the size: 326, 1391972 and 1392298 give
// 1392298. It is read and not added up, as the row with 0, 1 and 6000000000 shows. A folder has
// the word "folder" and one number, which is not taken as a size, so 2 still gives 0.
TEST_F(FamilyListingTest, MacOs) {
    // The pair "1,   3" of the device row is not a size either, so 0 is expected, and this is the
    // one row here that must deliver an owner and a group. The link row keeps the whole text "link
    // -> target" as its name, since the arrow is not split off in this family. A first letter
    // outside the known kinds drops the line, and so does the entry for the folder itself.
    Check(kSystemMacOs,
          {
              {"file",
               {"-------r--         326  1391972  1392298 Nov 22  1995 MegaPhone.sit"},
               Expected{kFile, "MegaPhone.sit", 1392298, "1995-11-22 00:00:00"}},
              {"folder",
               {"drwxrwxr-x               folder        2 May 10  1996 network"},
               Expected{kDir, "network", 0, "1996-05-10 00:00:00"}},
              {"link kept as a file",
               {"lrwxrwxrwx 1 2 7 Jul 10 12:34 link -> target"},
               Expected{kFile, "link -> target", 7, "2026-07-10 12:34:00"}},
              {"device",
               {"crw-r--r--   1 owner    group      1,   3 Jul 10 12:34 tty"},
               Expected{kDevice, "tty", 0, "2026-07-10 12:34:00", "owner", "group"}},
              {"size past 32 bits",
               {"-rw-r--r-- 0 1 6000000000 Jan 2 09:15 big"},
               Expected{kFile, "big", 6000000000ULL, "2026-01-02 09:15:00"}},
              {"unknown kind", {"xrw-r--r-- 0 1 2 Jan 2 09:15 f"}, std::nullopt},
              {"nested name", {"-rw-r--r-- 0 1 2 Jan 2 09:15 sub/file"}, std::nullopt},
              {"the folder itself", {"drwxrwxr-x folder 2 May 10 1996 ."}, std::nullopt},
          });
}

// Sizes are counted in blocks of 512 bytes: 2 gives 1024, 9/12 uses the first number and gives
// 4608, and 20000000 gives 10240000000, which no longer fits 32 bits. The layout with the date
// before the count is the exception, where 5/6 stays 5. The version after the semicolon is cut
// from the name, and MAIL.DIR becomes the folder MAIL.
TEST_F(FamilyListingTest, Vms) {
    // In [STAFF,JOE] the first word is the group and the second the owner; [JOE] alone is an owner
    // without a group. A long name stands on a line of its own, so its case has two lines: the
    // first leaves the entry open and the second either completes it or, as with "garbage", ends
    // it as skipped with the flag back at 0. Hundredths of a second are cut off, and an unknown
    // month costs the time but not the entry.
    Check(
        kSystemVms,
        {
            {"blocks, date, owner",
             {"LOGIN.COM;3  2  10-JUL-2003 12:34 [STAFF,JOE] (RWED,RWED,RE,)"},
             Expected{kFile, "LOGIN.COM", 1024, "2003-07-10 12:34:00", "JOE", "STAFF"}},
            {"long name, details on the next line",
             {"A_VERY_LONG_FILE_NAME.TXT;12",
              "                      2  10-JUL-2003 12:34 [STAFF,JOE] (RWED,RWED,RE,)"},
             Expected{kFile, "A_VERY_LONG_FILE_NAME.TXT", 1024, "2003-07-10 12:34:00", "JOE",
                      "STAFF"}},
            {"long name, details that fit no layout", {"LONG_NAME.TXT;1", "garbage"}, std::nullopt},
            {"blocks, date with seconds, owner",
             {"LOGIN.COM;3  2  10-JUL-2003 12:34:56 [STAFF,JOE] (RWED,RWED,RE,)"},
             Expected{kFile, "LOGIN.COM", 1024, "2003-07-10 12:34:56", "JOE", "STAFF"}},
            {"date first, used count as it is",
             {"DATA.TXT;1  10-JUL-2003 12:34:56  5/6  (RWED,RWED,RE,)"},
             Expected{kFile, "DATA.TXT", 5, "2003-07-10 12:34:56"}},
            {"used/allocated, time before the owner",
             {"REPORT.TXT;2  9/12  10-JUL-2003 12:34:56  [STAFF,JOE]  (RWED,RWED,RE,)"},
             Expected{kFile, "REPORT.TXT", 4608, "2003-07-10 12:34:56", "JOE", "STAFF"}},
            {"used/allocated, no time",
             {"REPORT.TXT;2  9/12  10-JUL-2003 [JOE] (RWED,RWED,RE,)"},
             Expected{kFile, "REPORT.TXT", 4608, "2003-07-10 00:00:00", "JOE", ""}},
            {"hundredths",
             {"X.LOG;1  3  10-JUL-2003 12:34:56.78"},
             Expected{kFile, "X.LOG", 1536, "2003-07-10 12:34:56"}},
            {"folder",
             {"MAIL.DIR;1  1  10-JUL-2003 12:34 [STAFF,JOE] (RWE,RWE,RE,E)"},
             Expected{kDir, "MAIL", 512, "2003-07-10 12:34:00", "JOE", "STAFF"}},
            {"blocks past 32 bits of bytes",
             {"HUGE.BIN;1  20000000  10-JUL-2003 12:34 [JOE] (RWED,RWED,,)"},
             Expected{kFile, "HUGE.BIN", 10240000000ULL, "2003-07-10 12:34:00", "JOE", ""}},
            {"unknown month",
             {"X.TXT;1  2  10-FOO-2003 12:34 [JOE] (RWED,,,)"},
             Expected{kFile, "X.TXT", 1024, kUnknown, "JOE", ""}},
            {"header", {"Directory DISK$USER:[JOE]"}, std::nullopt},
            {"trailer", {"Total of 3 files, 12/15 blocks."}, std::nullopt},
            {"no name", {";1  2  10-JUL-2003 12:34 [JOE] (RWED,,,)"}, std::nullopt},
            {"hostile name", {"..;1  2  10-JUL-2003 12:34 [JOE] (RWED,,,)"}, std::nullopt},
            {"hostile name", {"A/B.TXT;1  2  10-JUL-2003 12:34 [JOE] (RWED,,,)"}, std::nullopt},
            // Names in the server's own path syntax point into other folders.
            {"parent folder", {"[-]X.TXT;1  2  10-JUL-2003 12:34 [JOE] (RWED,,,)"}, std::nullopt},
            {"device",
             {"DISK$USER:[000000]X;1  2  10-JUL-2003 12:34 [JOE] (RWED,,,)"},
             std::nullopt},
        });
}

// The first character gives the kind, d or -, and the rights in brackets may follow it directly or
// after a blank. A link count before the owner is optional: "1 joe 1024" and "rhesus 214059" both
// have to find owner and size. A folder keeps the size it shows, 512 here, where a DOS or
// VMS-style reader must not be taken as a model.
TEST_F(FamilyListingTest, NetWare) {
    // Dates without a year are completed from the pinned clock of March 2026: Jan 16 gives 2026
    // and Oct 20 gives 2025. The UNIX-like line is read by a different layout, so its joe and
    // staff are not reported, although joe is the owner in the bracket layout.
    Check(kSystemNetWare,
          {
              {"folder, rights after a blank",
               {"d [R----F--] supervisor            512       Jan 16 18:53    login"},
               Expected{kDir, "login", 512, "2026-01-16 18:53:00", "supervisor"}},
              {"file, last year's October",
               {"- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe"},
               Expected{kFile, "cx.exe", 214059, "2025-10-20 15:27:00", "rhesus"}},
              {"rights glued, link count",
               {"-[RWCEAFMS] 1 joe 1024 Jul 10  2003 a.txt"},
               Expected{kFile, "a.txt", 1024, "2003-07-10 00:00:00", "joe"}},
              {"UNIX-like",
               {"-rw-r--r-- 1 joe staff 6000000000 Jul 10 2003 u.txt"},
               Expected{kFile, "u.txt", 6000000000ULL, "2003-07-10 00:00:00"}},
              {"unknown kind", {"x [R] a 1 Jan 1 2001 z"}, std::nullopt},
              {"hostile name", {"- [R----F--] a 1 Jan 1 2001 /etc/passwd"}, std::nullopt},
          });
}

// Dates are year first, so 03-07-10 is 10 July 2003. The count before the organisation is passed
// on as it is for seq, 1 giving 1, but is multiplied by the record size where the word carries
// one: 2 with FIX-4096 gives 8192.
TEST_F(FamilyListingTest, Vos) {
    // A directory has no organisation word, and a link has no count at all, so its size is 0. The
    // link name ends before the arrow and the target is dropped, unlike in the Mac OS table. The
    // character > separates folders on this system, which is why sub>x counts as nested and is
    // refused.
    Check(kSystemVos, {
                          {"file",
                           {"w        1  seq           03-07-10 12:34:56  alpha.txt"},
                           Expected{kFile, "alpha.txt", 1, "2003-07-10 12:34:56"}},
                          {"file in 4096-byte blocks",
                           {"w        2  FIX-4096      03-07-10 12:34:56  beta.dat"},
                           Expected{kFile, "beta.dat", 8192, "2003-07-10 12:34:56"}},
                          {"directory",
                           {"m        3  03-07-10 12:34:56  subdir"},
                           Expected{kDir, "subdir", 3, "2003-07-10 12:34:56"}},
                          {"link",
                           {"03-07-10 12:34:56  link -> %sys#m1>target"},
                           Expected{kLink, "link", 0, "2003-07-10 12:34:56"}},
                          {"no first column",
                           {"4  seq  03-07-10 12:34:56  gamma.txt"},
                           Expected{kFile, "gamma.txt", 4, "2003-07-10 12:34:56"}},
                          {"header", {"Files: 3  Blocks: 4"}, std::nullopt},
                          {"nested name", {"w 1 seq 03-07-10 12:34:56 sub>x"}, std::nullopt},
                      });
}

// Name and type are separate words and are joined with a dot, PROFILE EXEC giving PROFILE.EXEC.
// Three numbers must stand directly before the date, and the last of them becomes the size without
// scaling: 80, 10 and 1 give 1.
TEST_F(FamilyListingTest, VmCms) {
    // The column before the numbers may be A1 or V, but not both. With "A1 V 80 10" the V falls
    // where the first number belongs, and the line is dropped instead of being read with shifted
    // columns. The dates are month first, and the trailing JOE is not reported as an owner.
    Check(kSystemVm,
          {
              {"edge case",
               {"PROFILE EXEC A1 80 10 1 7/10/03 12:34:56 JOE"},
               Expected{kFile, "PROFILE.EXEC", 1, "2003-07-10 12:34:56"}},
              {"aligned columns",
               {"PROFILE  EXEC     V         80         10          1  7/10/03 12:34:56 JOE"},
               Expected{kFile, "PROFILE.EXEC", 1, "2003-07-10 12:34:56"}},
              {"blocks past 32 bits",
               {"BIG DATA V 80 10 5000000000 12/31/99 23:59:59"},
               Expected{kFile, "BIG.DATA", 5000000000ULL, "1999-12-31 23:59:59"}},
              {"a word where a count stands",
               {"PROFILE EXEC A1 V 80 10 7/10/03 12:34:56"},
               std::nullopt},
              {"hostile name", {"../x EXEC A1 80 10 1 7/10/03 12:34:56 JOE"}, std::nullopt},
          });
}

// Three kinds of line are told apart here. Data sets give a folder for PO and a file for PS, with
// size 0 because the track and block figures are not byte counts. Members take their size from the
// line count, so 10 lines give 10. Load modules show the size in hexadecimal, 00A0 giving 160. A
// single word such as MEMBER2 is a member without statistics.
TEST_F(FamilyListingTest, Mvs) {
    // Two-digit member dates can be read in two orders, and the last part decides. In 07/10/03 the
    // 03 can be a day, so the result is 3 October 2007; in 07/10/99 the 99 cannot, so it is 10
    // July 1999. A data set line reads the same 07/10/03 month first, as 10 July 2003. Changing
    // one of the two readers must therefore leave the other alone.
    Check(kSystemMvs,
          {
              {"data-set titles",
               {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"},
               std::nullopt},
              {"PDS",
               {"VOL001 3390 2003/07/10 1 15 FB 80 3120 PO USER.LOADLIB"},
               Expected{kDir, "USER.LOADLIB", 0, "2003-07-10 00:00:00"}},
              {"sequential, month first",
               {"WYOSPT 3420   07/10/03  1   15  FB      80  3120  PS  USER.DATA"},
               Expected{kFile, "USER.DATA", 0, "2003-07-10 00:00:00"}},
              {"migrated",
               {"Migrated                                                USER.OLD.DATA"},
               Expected{kFile, "USER.OLD.DATA", 0, kUnknown}},
              {"VSAM", {"VSAM01 3390 VSAM USER.KSDS"}, Expected{kFile, "USER.KSDS", 0, kUnknown}},
              {"no dates",
               {"USER.TAPE  Tape  PS  FB  80  3120"},
               Expected{kFile, "USER.TAPE", 0, kUnknown}},
              {"archived", {"Archived X"}, std::nullopt},
              {"pseudo directory",
               {"Pseudo Directory                                                 USER.ISPF"},
               std::nullopt},
              {"pseudo directory, short", {"Pseudo Directory USER.ISPF"}, std::nullopt},
              // A quoted name is a whole data set name elsewhere, not an entry of this level.
              {"quoted name", {"'OTHER.ESCAPED'"}, std::nullopt},
              {"member titles",
               {"Name     VV.MM   Created       Changed      Size  Init   Mod   Id"},
               std::nullopt},
              {"member",
               {"MEMBER1   01.00 2003/07/01 2003/07/10 12:34    10    10     0 JOE"},
               Expected{kFile, "MEMBER1", 10, "2003-07-10 12:34:00"}},
              {"member, day 3 reads as year/month/day",
               {"MEMBER1 01.00 07/01/03 07/10/03 12:34 10 10 0 JOE"},
               Expected{kFile, "MEMBER1", 10, "2007-10-03 12:34:00"}},
              {"member, month/day/year",
               {"MEMBER1 01.00 07/01/03 07/10/99 12:34 10 10 0 JOE"},
               Expected{kFile, "MEMBER1", 10, "1999-07-10 12:34:00"}},
              // A day above 12 cannot be a month: neither order may be read the other way.
              {"member, year/month/day, day above 12",
               {"MEMBER1 01.00 2003/07/01 2003/07/25 12:34 10 10 0 JOE"},
               Expected{kFile, "MEMBER1", 10, "2003-07-25 12:34:00"}},
              {"member, year/month/day, the last day",
               {"MEMBER1 01.00 2003/07/01 2003/12/31 12:34 10 10 0 JOE"},
               Expected{kFile, "MEMBER1", 10, "2003-12-31 12:34:00"}},
              {"member, month/day/year, day above 12",
               {"MEMBER1 01.00 07/01/99 07/25/99 12:34 10 10 0 JOE"},
               Expected{kFile, "MEMBER1", 10, "1999-07-25 12:34:00"}},
              {"member, lines past 32 bits",
               {"BIGMEM 01.00 2003/07/01 2003/07/10 12:34 5000000000 10 0 JOE"},
               Expected{kFile, "BIGMEM", 5000000000ULL, "2003-07-10 12:34:00"}},
              {"member without statistics", {"MEMBER2"}, Expected{kFile, "MEMBER2", 0, kUnknown}},
              {"load module",
               {"IEFBR14 00A0 00000F 00 FO 31 24"},
               Expected{kFile, "IEFBR14", 160, kUnknown}},
              {"hostile name", {"VOL001 3390 2003/07/10 1 15 FB 80 3120 PS ../x"}, std::nullopt},
              {"hostile name", {"Migrated /etc/passwd"}, std::nullopt},
          });
}

// Dates are day first here, so 10/07/03 is 10 July 2003, and 23/02/00 could not be read month
// first at all. The word before the size is optional and is not reported as an owner.
TEST_F(FamilyListingTest, Os400) {
    // The slash that ends a folder name is removed, so mydir/ gives mydir, while a slash inside a
    // name, as in MYLIB/QCLSRC.FILE, makes the line nested and drops it. Folders keep their listed
    // size. A *MEM line shows neither size nor date and names something inside a file object, so
    // it gives no entry.
    Check(kSystemOs400,
          {
              {"folder",
               {"JOE 4096 10/07/03 12:34:56 *DIR mydir/"},
               Expected{kDir, "mydir", 4096, "2003-07-10 12:34:56"}},
              {"file object",
               {"JOE             36864 10/07/03 12:34:56 *FILE      QCLSRC.FILE"},
               Expected{kFile, "QCLSRC.FILE", 36864, "2003-07-10 12:34:56"}},
              {"no owner",
               {"4096 10/07/03 12:34:56 *STMF notes.txt"},
               Expected{kFile, "notes.txt", 4096, "2003-07-10 12:34:56"}},
              {"system folder",
               {"QSYS            77824 23/02/00 15:09:55 *DIR       QOpenSys/"},
               Expected{kDir, "QOpenSys", 77824, "2000-02-23 15:09:55"}},
              {"size past 32 bits",
               {"JOE 6000000000 10/07/03 12:34:56 *STMF big.bin"},
               Expected{kFile, "big.bin", 6000000000ULL, "2003-07-10 12:34:56"}},
              {"member",
               {"                                        *MEM       QCLSRC.FILE/MEMBER1.MBR"},
               std::nullopt},
              {"nested name", {"JOE 4096 10/07/03 12:34:56 *FILE MYLIB/QCLSRC.FILE"}, std::nullopt},
          });
}

// Every family tells how much of its time the line showed, from the line's form and never from
// the value: a time of day is to the minute even at 00:00, a date alone to the day, a line with
// seconds to the second, and a date that cannot be read is unknown, not 1900-01-01.
TEST_F(FamilyListingTest, TimesCarryWhatTheLineShowed) {
    constexpr TimePrecision kS = TimePrecision::kSecond;
    constexpr TimePrecision kM = TimePrecision::kMinute;
    constexpr TimePrecision kD = TimePrecision::kDay;
    constexpr TimePrecision kNone = TimePrecision::kUnknown;
    // `shown` describes the form of the last line in `lines`, not the value that was parsed from
    // it.
    struct Row {
        int system;
        std::vector<std::string> lines;
        TimePrecision shown;
    };
    // Many rows show midnight on purpose, since a parser that judged by the value would take 00:00
    // for a date without a time. The first two differ by one minute and must both give kMinute.
    // The same holds one step finer: 00:00:00 must stay kSecond and not fall back to kMinute. The
    // kUnknown rows still expect result 0, because the entry survives without its date.
    const Row rows[] = {
        {kSystemUnix, {"-rw-r--r-- 1 u g 3 Dec 17 00:00 f.txt"}, kM},
        {kSystemUnix, {"-rw-r--r-- 1 u g 3 Dec 17 00:01 f.txt"}, kM},
        {kSystemUnix, {"-rw-r--r-- 1 u g 3 Dec 17  2025 f.txt"}, kD},
        {kSystemUnix, {"-rw-r--r-- 10 Jul 10 12:34:56 2003 f"}, kS},
        {kSystemUnix, {"-rw-r--r-- 10 Jul 10 00:00:00 2003 f"}, kS},
        {kSystemUnix, {"-rw-r--r-- 1 u g 3 Xyz 17 00:00 f.txt"}, kNone},
        {kSystemUnix, {"-rw-r--r-- 1 u g 3 Feb 30 00:00 f.txt"}, kNone},
        {kSystemWindowsNt, {"12-17-25  12:00AM                 3 f.txt"}, kM},
        {kSystemWindowsNt, {"12-17-25  00:00                 3 f.txt"}, kM},
        {kSystemWindowsNt, {"1024 JUL-10-2003 00:00:00 a.txt"}, kS},
        {kSystemWindowsNt, {"a.txt 1024 Jul 10 03 00:00 x"}, kM},
        {kSystemWindowsNt, {"-rwxrwxrwx 1 owner group 1 Jan  2  2001 u"}, kD},
        {kSystemWindowsNt, {"-rwxrwxrwx 1 owner group 1 Jan  2 00:00 u"}, kM},
        {kSystemWindowsNt, {"13-10-03  12:00AM  5 bad.txt"}, kNone},
        {kSystemMacOs, {"-------r--  326  1391972  1392298 Nov 22  1995 M.sit"}, kD},
        {kSystemMacOs, {"-rw-r--r-- 0 1 2 Jan 2 00:00 f"}, kM},
        {kSystemNetWare, {"- [R----F--] rhesus 214059 Oct 20 00:00 cx.exe"}, kM},
        {kSystemNetWare, {"-[RWCEAFMS] 1 joe 1024 Jul 10  2003 a.txt"}, kD},
        {kSystemVms, {"LOGIN.COM;3  2  10-JUL-2003 00:00 [STAFF,JOE] (RWED,RWED,RE,)"}, kM},
        {kSystemVms, {"LOGIN.COM;3  2  10-JUL-2003 00:00:00 [STAFF,JOE] (RWED,RWED,RE,)"}, kS},
        {kSystemVms, {"DATA.TXT;1  10-JUL-2003 00:00:00  5/6  (RWED,RWED,RE,)"}, kS},
        {kSystemVms, {"REPORT.TXT;2  9/12  10-JUL-2003 [JOE] (RWED,RWED,RE,)"}, kD},
        {kSystemVms, {"X.LOG;1  3  10-JUL-2003 00:00:00.00"}, kS},
        {kSystemVms, {"X.TXT;1  2  10-FOO-2003 12:34 [JOE] (RWED,,,)"}, kNone},
        {kSystemVos, {"w        1  seq           03-07-10 00:00:00  alpha.txt"}, kS},
        {kSystemVm, {"PROFILE EXEC A1 80 10 1 7/10/03 00:00:00 JOE"}, kS},
        {kSystemOs400, {"4096 10/07/03 00:00:00 *STMF notes.txt"}, kS},
        {kSystemMvs, {"VOL001 3390 2003/07/10 1 15 FB 80 3120 PO USER.LOADLIB"}, kD},
        {kSystemMvs, {"MEMBER1   01.00 2003/07/01 2003/07/10 00:00    10    10     0 JOE"}, kM},
        {kSystemMvs, {"VSAM01 3390 VSAM USER.KSDS"}, kNone},
    };
    // One day after the Dec 17 of the first rows, so those dates without a year lie just behind
    // the clock. The year they receive is not checked here.
    const platform::FakeClock clock = ClockAt(2026, 12, 18);
    for (const Row& row : rows) {
        // Names the failing line in the output; all rows share the same checks, so the location
        // alone would not tell which one broke.
        SCOPED_TRACE(row.lines.back());
        // A new object for each row, so nothing carries over. The data set and member rows of MVS
        // are thus recognised from their own form, with no title line before them.
        OperatingSystem os(clock);
        os.SetSystemType(row.system);
        ASSERT_TRUE(os.SetTimeZone("UTC"));
        FileAttributes item;
        int continuation = 0;
        uint32_t result = 0;
        for (const std::string& line : row.lines) {
            // Keeps the result of the last line, which is the one that completes the entry.
            result = os.ParseListingLine(line, item, continuation);
        }
        ASSERT_EQ(result, 0u);
        // The casts give the test output plain numbers to show when the two differ.
        EXPECT_EQ(static_cast<int>(item.lastWritePrecision), static_cast<int>(row.shown));
        // What the item hands on keeps it.
        LocalFindData data;
        // The precision travels beside the time as a field of its own, so each way of copying an
        // entry has to carry it: this one goes through GetFindData and the next through the copy
        // constructor.
        ASSERT_TRUE(item.GetFindData(data));
        EXPECT_EQ(static_cast<int>(data.lastWritePrecision), static_cast<int>(row.shown));
        EXPECT_EQ(static_cast<int>(FileAttributes(item).lastWritePrecision),
                  static_cast<int>(row.shown));
    }
}

// The DOS parser itself splits a nested name at the backslash; the dispatch then refuses it.
TEST(DosListingTest, SplitsNestedNames) {
    const platform::FakeClock clock = ClockAt(2026, 3, 5);
    FileAttributes item;
    // Calls the parser directly, so the line is accepted here, although the same text is the
    // nested-name row of DosAndIis and gives no entry there. The doubled backslash is one
    // character in the line.
    ASSERT_TRUE(MSDOS::ParseListingLine("07-10-03  12:34PM  1024 sub\\file.txt", item, Zone("UTC0"),
                                        clock));
    // The folder part goes to the path without its separator. A parser that left "sub\file.txt"
    // whole in the name would hide from its caller that the entry lies one level deeper.
    EXPECT_EQ(item.GetPath(), "sub");
    EXPECT_EQ(item.GetName(), "file.txt");
}

}  // namespace
