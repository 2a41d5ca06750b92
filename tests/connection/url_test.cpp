#include "src/connection/session/URL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kAnon = "guest@example.org";

struct FtpCase {
    const char* note;
    std::string text;
    bool ok;
    int32_t scheme = 0;
    const char* host = "";
    uint16_t port = 0;
    const char* user = "";
    const char* password = "";
    const char* path = "";
    int32_t type = 0;
};

// Expected values are checked only for successful parses.
const std::vector<FtpCase> kFtpCases = {
    {"all parts and a binary suffix", "ftp://joe:secret@srv:2121/dir/file.txt;type=i", true, 1,
     "srv", 2121, "joe", "secret", "dir/file.txt", 2},
    {"'//' after the host keeps an absolute path", "ftp://host//abs/dir", true, 1, "host", 21,
     "anonymous", kAnon, "/abs/dir", -1},
    {"bare slash", "ftp://host/", true, 1, "host", 21, "anonymous", kAnon, "", -1},
    {"no path, default port, anonymous", "ftp://host", true, 1, "host", 21, "anonymous", kAnon, "",
     -1},
    {"password without user stays as given", "ftp://:pw@host/x", true, 1, "host", 21, "", "pw", "x",
     -1},
    {"user without password", "ftp://joe@host/x", true, 1, "host", 21, "joe", "", "x", -1},
    {"user with empty password", "ftp://joe:@host/x", true, 1, "host", 21, "joe", "", "x", -1},
    {"upper-case scheme and suffix", "FTP://HOST/X;TYPE=A", true, 1, "HOST", 21, "anonymous", kAnon,
     "X", 1},
    {"empty port is the default", "ftp://host:/x", true, 1, "host", 21, "anonymous", kAnon, "x",
     -1},
    {"highest port", "ftp://host:65535/x", true, 1, "host", 65535, "anonymous", kAnon, "x", -1},
    {"leading zeros in the port", "ftp://host:00021/x", true, 1, "host", 21, "anonymous", kAnon,
     "x", -1},
    {"port with a letter", "ftp://host:21a/x", false},
    {"port above 16 bits is refused, not wrapped", "ftp://host:65536/x", false},
    {"port that overflows any integer", "ftp://host:99999999999999999999999/x", false},
    {"signed port", "ftp://host:-21/x", false},
    {"single slash", "ftp:/x", false},
    {"scheme only", "ftp:", false},
    {"nothing after //", "ftp://", false},
    {"no scheme", ":x", false},
    {"escaped user, escaped path", "ftp://us%65r:pw@h/a%20b", true, 1, "h", 21, "user", "pw", "a b",
     -1},
    {"escaped slash in the path", "ftp://h/x%2Fy", true, 1, "h", 21, "anonymous", kAnon, "x/y", -1},
    {"bad escape in the path is kept", "ftp://h/a%2", true, 1, "h", 21, "anonymous", kAnon, "a%2",
     -1},
    {"bad escape in the user fails", "ftp://us%zzer:pw@h/x", false},
    {"bad escape in the host fails", "ftp://h%g1/x", false},
    {"bad escape in the password fails", "ftp://u:p%@h/x", false},
    {"file URL with a drive-like host", "file://C:/dir/x", true, 6, "", 0, "", "", "dir/x", -1},
    {"'@' in the path is part of the path", "ftp://host/a@b", true, 1, "host", 21, "anonymous",
     kAnon, "a@b", -1},
    {"last '@' of the authority ends the user info", "ftp://us@er:pw@host/", true, 1, "host", 21,
     "us@er", "pw", "", -1},
    {"'@' in the password", "ftp://u:p@ss@host/f", true, 1, "host", 21, "u", "p@ss", "f", -1},
    {"'@' first means no user", "ftp://@host/x", true, 1, "host", 21, "anonymous", kAnon, "x", -1},
    {"empty host", "ftp:///x", true, 1, "", 21, "anonymous", kAnon, "x", -1},
    {"blanks around the text", "  ftp://host/x \t", true, 1, "host", 21, "anonymous", kAnon, "x",
     -1},
    {"other schemes keep their ports, no anonymous login", "sftp://h/x", true, 2, "h", 22, "", "",
     "x", -1},
    {"http", "http://h", true, 3, "h", 80, "", "", "", -1},
    {"https with a port", "https://h:8443/p", true, 4, "h", 8443, "", "", "p", -1},
    {"telnet", "telnet://h", true, 5, "h", 23, "", "", "", -1},
    {"suffix with blanks", "ftp://h/x; type = i", true, 1, "h", 21, "anonymous", kAnon, "x", 2},
    {"suffix with an unknown type is cut", "ftp://h/x;type=d", true, 1, "h", 21, "anonymous", kAnon,
     "x", -1},
    {"suffix with text after the type", "ftp://h/x;type=ix", true, 1, "h", 21, "anonymous", kAnon,
     "x", 2},
    {"empty suffix value keeps the path", "ftp://h/x;type=", true, 1, "h", 21, "anonymous", kAnon,
     "x;type=", -1},
    {"other parameter keeps the path", "ftp://h/a;foo", true, 1, "h", 21, "anonymous", kAnon,
     "a;foo", -1},
    {"last ';' decides", "ftp://h/a;b;type=a", true, 1, "h", 21, "anonymous", kAnon, "a;b", 1},
    {"';' first empties the path", "ftp://h/;type=i", true, 1, "h", 21, "anonymous", kAnon, "", -1},
    {"'/' after the suffix is cut becomes empty", "ftp://h//;type=i", true, 1, "h", 21, "anonymous",
     kAnon, "", 2},
    {"path '/' becomes empty", "ftp://h//", true, 1, "h", 21, "anonymous", kAnon, "", -1},
    // CR, LF and NUL would split or cut the FTP command that carries the part.
    {"escaped CR LF in the path", "ftp://h/a%0d%0aDELE%20x", false},
    {"escaped LF in the user", "ftp://us%0aer:p@h/x", false},
    {"escaped NUL in the password", "ftp://u:p%00w@h/x", false},
    {"escaped CR in the host", "ftp://ho%0dst/x", false},
    {"raw LF in the path", "ftp://h/a\nb", false},
    {"raw NUL in the path", std::string("ftp://h/a\0b", 11), false},
};

TEST(ParseFTPURLTest, Table) {
    for (const FtpCase& c : kFtpCases) {
        SCOPED_TRACE(c.note);
        int32_t scheme = 99;
        std::string host = "old", path = "old", user = "old", password = "old";
        uint16_t port = 7;
        int32_t type = 99;
        const bool ok = ParseFTPURL(c.text, kAnon, scheme, host, port, path, user, password, type);
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            continue;
        }
        EXPECT_EQ(scheme, c.scheme);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(type, c.type);
    }
}

struct Parts {
    int32_t scheme = 99;
    std::string host = "old", path = "old", user = "old", password = "old";
    uint16_t port = 7;
    bool Parse(std::string_view text, uint32_t flags) {
        return ParseURL(text, scheme, host, path, port, user, password, flags);
    }
};

TEST(ParseURLTest, WithoutDecodingTheEscapesStay) {
    Parts p;
    ASSERT_TRUE(p.Parse("ftp://us%65r:p%41@h%41/a%20b", 0));
    EXPECT_EQ(p.user, "us%65r");
    EXPECT_EQ(p.password, "p%41");
    EXPECT_EQ(p.host, "h%41");
    EXPECT_EQ(p.path, "a%20b");
}

TEST(ParseURLTest, UnknownSchemeSucceedsWithOutputsCleared) {
    for (const char* text : {"C:\\dir\\file", "gopher://x/y", "/tmp/a:b"}) {
        SCOPED_TRACE(text);
        Parts p;
        ASSERT_TRUE(p.Parse(text, kURLDecode));
        EXPECT_EQ(p.scheme, kURLSchemeUnknown);
        EXPECT_EQ(p.host, "");
        EXPECT_EQ(p.path, "");
        EXPECT_EQ(p.user, "");
        EXPECT_EQ(p.password, "");
        EXPECT_EQ(p.port, 0);
    }
}

TEST(ParseURLTest, FailedPartIsEmptiedOthersKept) {
    Parts p;
    EXPECT_FALSE(p.Parse("ftp://us%zzer:pw@h/a%20b", kURLDecode));
    EXPECT_EQ(p.user, "");
    EXPECT_EQ(p.password, "pw");
    EXPECT_EQ(p.host, "h");
    EXPECT_EQ(p.path, "a b");

    EXPECT_FALSE(p.Parse("ftp://u:pw@h/a%0d%0aDELE", kURLDecode));
    EXPECT_EQ(p.path, "");
    EXPECT_EQ(p.user, "u");
}

TEST(ParseURLTest, FileSchemeNeedsDoubleSlash) {
    Parts p;
    EXPECT_FALSE(p.Parse("file:/x", kURLDecode));
    ASSERT_TRUE(p.Parse("file:///tmp/x", kURLDecode));
    EXPECT_EQ(p.scheme, kURLSchemeFile);
    EXPECT_EQ(p.path, "tmp/x");
    EXPECT_EQ(p.port, 0);
}

TEST(URLSchemeInfoTest, Table) {
    struct Case {
        const char* scheme;
        int32_t id;
        uint16_t port;
    };
    for (const Case& c : std::vector<Case>{{"ftp", 1, 21},
                                           {"SFTP", 2, 22},
                                           {"Http", 3, 80},
                                           {"https", 4, 443},
                                           {"telnet", 5, 23},
                                           {"file", 6, 0},
                                           {"ftps", -1, 0},
                                           {"", -1, 0}}) {
        SCOPED_TRACE(c.scheme);
        uint16_t port = 1234;
        EXPECT_EQ(URLSchemeInfo(c.scheme, port), c.id);
        EXPECT_EQ(port, c.port);
    }
}

TEST(IsURLTest, Table) {
    struct Case {
        const char* text;
        bool url;
    };
    for (const Case& c : std::vector<Case>{{"ftp://h", true},
                                           {"ftp://u:p@h:2121/x;type=a", true},
                                           {"file://x/y", true},
                                           {"https://h/", true},
                                           {"C:\\dir\\file", false},
                                           {"gopher://x", false},
                                           {"/tmp/a.txt", false},
                                           {"a.txt", false},
                                           {"", false},
                                           {"ftp://host:21a/x", false},
                                           {"ftp://host:70000/x", false},
                                           {"ftp://us%zz@h/", false},
                                           {"ftp://h/a%0aQUIT", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsURL(c.text), c.url);
    }
}

TEST(URLDecodeTest, Table) {
    struct Case {
        const char* in;
        bool ok;
        const char* out;  // the text after the call (unchanged on failure)
    };
    for (const Case& c : std::vector<Case>{{"a%20b", true, "a b"},
                                           {"%41%4a%4A", true, "AJJ"},
                                           {"100%25", true, "100%"},
                                           {"%2541", true, "%41"},
                                           {"", true, ""},
                                           {"plain", true, "plain"},
                                           {"a%2", false, "a%2"},
                                           {"a%", false, "a%"},
                                           {"%zz", false, "%zz"},
                                           {"%g0", false, "%g0"},
                                           {"ok%20then%", false, "ok%20then%"}}) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        EXPECT_EQ(URLDecode(text), c.ok);
        EXPECT_EQ(text, c.out);
    }
    std::string high = "%ff%00";
    ASSERT_TRUE(URLDecode(high));
    EXPECT_EQ(high, std::string("\xff\0", 2));
}

TEST(URLNameWildcardsTest, OnlyABareWildcardOfTheLastNameMakesAMask) {
    struct Case {
        const char* text;
        URLNameWildcards kind;
    };
    using W = URLNameWildcards;
    for (const Case& c : std::vector<Case>{{"ftp://h/pub/a.txt", W::kNone},
                                           {"ftp://h/pub/*.txt", W::kMask},
                                           {"ftp://h/pub/a?", W::kMask},
                                           {"ftp://h/pub/%2A", W::kLiteral},
                                           {"ftp://h/pub/%2a%3F", W::kLiteral},
                                           {"ftp://h/pub/a%2Ab*", W::kMixed},
                                           // Wildcards of a folder are no mask.
                                           {"ftp://h/p*b/a.txt", W::kNone},
                                           {"ftp://h/p%2Ab/a*", W::kMask},
                                           // An escaped '/' ends a name as a bare one does.
                                           {"ftp://h/a%2A%2Fb", W::kNone},
                                           // A bad escape keeps the path as written.
                                           {"ftp://h/a*%zz", W::kMask},
                                           {"ftp://u%2A:p%3F@h/a", W::kNone},
                                           {"not a url", W::kNone}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClassifyURLNameWildcards(c.text), c.kind);
    }
}

TEST(URLHelpersTest, DigitsAndHex) {
    EXPECT_TRUE(IsAllDigits("0123456789"));
    EXPECT_FALSE(IsAllDigits(""));
    EXPECT_FALSE(IsAllDigits("12a"));
    EXPECT_FALSE(IsAllDigits(" 1"));
    for (char c : std::string("09afAF")) {
        EXPECT_TRUE(IsHexDigit(c)) << c;
    }
    for (char c : std::string("gG/:@`")) {
        EXPECT_FALSE(IsHexDigit(c)) << c;
    }
}

TEST(URLClassTest, ParsesItsText) {
    URL url;
    url.SetText("ftp://h:2/x");
    Parts p;
    ASSERT_TRUE(url.Parse(p.scheme, p.host, p.path, p.port, p.user, p.password, kURLDecode));
    EXPECT_EQ(p.host, "h");
    EXPECT_EQ(p.port, 2);
    EXPECT_EQ(url.GetText(), "ftp://h:2/x");
}

}  // namespace
