/*
 * Checks the functions that pull one value out of a server's reply: system type, path, passive
 * address, time zone and size. Each test is a table of inputs and expected results run through one
 * loop, with the input printed on failure, so covering a new server means adding a row. Some
 * parsers take the text after the reply code and others the whole line, and the first field of
 * each table shows which.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "src/connection/ftp/FTPReplyParsers.h"

namespace {

// The rows pin down both the order and the anchoring of the rules. "Type: L8 emulating UNIX" is
// recognised although the word comes last, but "XVM" is not, since VM counts only at the start.
// "OS/2" and "OS/400" give different types, so testing for a bare "OS" would not do. Blank or
// empty text is unknown and not an error.
TEST(FTPReplyParsersTest, ParseSystemType) {
    struct Case {
        const char* text;  // after the code
        int32_t type;
    } const cases[] = {
        {"UNIX Type: L8", kSystemUnix},                  // vsftpd, proftpd, pyftpdlib
        {"Windows_NT", kSystemWindowsNT},                // IIS
        {"  windows_nt version 5.0", kSystemWindowsNT},  // lower case, leading blanks
        {"VM/ESA", kSystemVM},                           //
        {"OS/400 is the remote operating system", kSystemOS400},
        {"NONSTOP", kSystemUnknown},   //
        {"VMS V7.3 set", kSystemVMS},  //
        {"MVS is the operating system of this server", kSystemMVS},
        {"MSDOS", kSystemDOS},                     //
        {"OS/2", kSystemDOS},                      //
        {"OS 4690", kSystemDOS},                   //
        {"MACOS Peter's Server", kSystemMacOS},    //
        {"NETWARE", kSystemNetWare},               //
        {"VOS", kSystemVOS},                       // VOS before VM
        {"pSOS", kSystemPSOS},                     //
        {"Type: L8 emulating UNIX", kSystemUnix},  // "contains" rules
        {"XVM", kSystemUnknown},                   // "begins with" rules
        {"", kSystemUnknown},                      //
        {"   ", kSystemUnknown},                   //
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, so one run shows every row that
        // fails.
        EXPECT_EQ(ParseSystemType(c.text), c.type) << c.text;
    }
}

// With quotes, the path runs from the first quote to the last one, so in "/a"b" the inner quote is
// part of the path and the length is 4. Without quotes the first word is taken, and a single quote
// is refused.
TEST(FTPReplyParsersTest, ParseQuotedPath) {
    struct Case {
        const char* text;  // after the code
        // -1 means that no path was found. That differs from 0, which is a properly quoted empty
        // path.
        int32_t length;
        const char* path;
    } const cases[] = {
        {"\"/home/x\" is the current directory", 7, "/home/x"},
        {"/home/x ok", 7, "/home/x"},                    // no quotes: first word
        {"   /home/x", 7, "/home/x"},                    //
        {"\"/a\"b\" created", 4, "/a\"b"},               // a server that does not double quotes
        {"\"/a\"\"b\" created", 5, "/a\"\"b"},           // doubled quotes stay doubled
        {"\"\" empty", 0, ""},                           //
        {"\"/home/x is the current directory", -1, ""},  // one quote
        {"    ", -1, ""},                                //
        {"", -1, ""},                                    //
    };
    for (const Case& c : cases) {
        // Filled in beforehand to show that the parser overwrites the path even when it finds
        // none: the refused rows expect an empty string, not "stale".
        std::string path = "stale";
        EXPECT_EQ(ParseQuotedPath(c.text, path), c.length) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
    }
}

TEST(FTPReplyParsersTest, ParsePassiveAddress) {
    struct Case {
        const char* line;
        const char* address;  // null: refused
        uint16_t port;
    } const cases[] = {
        {"227 Entering Passive Mode (10,0,0,5,4,1)", "10.0.0.5", 1025},
        {"227 Entering Passive Mode (127,0,0,1,195,80).", "127.0.0.1", 50000},
        {"227 =127,0,0,1,0,21", "127.0.0.1", 21},                           // no parenthesis
        {"227 Entering Passive Mode 10, 0, 0, 5, 4, 1", "10.0.0.5", 1025},  // blanks after commas
        {"227 (0,0,0,0,4,1)", "0.0.0.0", 1025},                  // taken; not used as given
        {"227 Entering Passive Mode (10,0,0,5,4)", nullptr, 0},  // five numbers
        {"227 Entering Passive Mode (10,0,0,5,4,)", nullptr, 0},
        {"227 Entering Passive Mode (10,0,0,256,4,1)", nullptr, 0},  // byte above 255
        {"227 Entering Passive Mode (10,0,0,5,256,1)", nullptr, 0},  // port byte above 255
        {"227 Entering Passive Mode (255,255,255,255,4,1)", nullptr, 0},
        {"227 Entering Passive Mode (127,0,0,1,0,0)", nullptr, 0},  // port 0
        {"227 Entering Passive Mode (10 ,0,0,5,4,1)", nullptr, 0},  // blank before a comma
        {"227 Entering Passive Mode (10,0,0,99999999999999999999,4,1)", nullptr, 0},
        {"227", nullptr, 0},
        {"227 Entering Passive Mode", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        sockaddr_in address{};
        const bool ok = ParsePassiveAddress(c.line, address);
        // ASSERT, because the checks below make sense only when the outcome is the expected one; a
        // mismatch ends the whole table.
        ASSERT_EQ(ok, c.address != nullptr) << c.line;
        if (ok) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
            EXPECT_STREQ(text, c.address) << c.line;
            EXPECT_EQ(ntohs(address.sin_port), c.port) << c.line;
            // The address started zeroed, so this shows that the parser sets the family itself.
            EXPECT_EQ(address.sin_family, AF_INET);
        }
    }
}

// The zone is the word between the time and the year of a date that stands just before ") ready".
// In the wu-2.6.2(1) row an earlier closing bracket must not end the search. A missing or huge
// year, or a time without colons, makes the whole date invalid, and the result is then an empty
// string.
TEST(FTPReplyParsersTest, ParseGreetingTimeZone) {
    struct Case {
        const char* text;  // after the code
        const char* zone;
    } const cases[] = {
        {"host FTP server (Version x Thu Feb 15 10:43:27 EST 2001) ready.", "EST"},
        {"(Version wu-2.6.2(1) Mon Dec  3 12:00:00 PST 2001) ready.", "PST"},  // padded day
        {"Thu Feb 15 10:43:27 EST 2001) ready.", "EST"},                       // the date alone
        {"host FTP server (Version x Thu Feb 15 10:43:27 EST) ready.", ""},    // no year
        {"host FTP server (Version x Thu Feb 15 10-43-27 EST 2001) ready.", ""},
        {"host FTP server (Version x Thu Feb 15 10:43:27 EST 2001) ready", "EST"},
        {"(vsFTPd 3.0.3)", ""},                                                  // no ") ready"
        {"x) ready", ""},                                                        // too short
        {"host (Version x Thu Feb 15 10:43:27 EST 99999999999999) ready.", ""},  // huge year
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseGreetingTimeZone(c.text), c.zone) << c.text;
    }
}

// The largest accepted size is 2^63 - 1 and one more is refused rather than wrapped to a negative
// number. 4294967296 is 2^32, which would turn into 0 if it passed through 32 bits. Text after the
// digits is ignored, but a sign is not accepted.
TEST(FTPReplyParsersTest, ParseSizeReply) {
    struct Case {
        const char* line;
        bool ok;
        int64_t size;
    } const cases[] = {
        {"213 1234", true, 1234},
        {"213    4294967296", true, 4294967296LL},
        {"213 9223372036854775807", true, INT64_MAX},
        {"213 9223372036854775808", false, 0},  // beyond 63 bits
        {"213 -5", false, 0},
        {"213 abc", false, 0},
        {"213", false, 0},
        {"213 12 bytes", true, 12},
    };
    for (const Case& c : cases) {
        // No row expects -1, so a parser that reports success without storing a size is caught.
        int64_t size = -1;
        ASSERT_EQ(ParseSizeReply(c.line, size), c.ok) << c.line;
        // After a refusal the content of size is left open; callers must go by the return value.
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.line;
        }
    }
}

}  // namespace
