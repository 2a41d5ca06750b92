// YString::Format and YUnicodeString::Format with message-formatter inserts, and
// YGetPathDirectory.

#include <gtest/gtest.h>

#include <string>

#include "YUtils/YStringPath.h"
#include "tests/yutils/ystring_test_support.h"

namespace {

// Checks formatting through two results at once: the return value, which is the length of the new
// text or -1 when nothing was produced, and the text left in the string. Tables drive the insert
// and path cases, and a trace names the row that failed. The path checks use the same text helper
// and also look at the secure flag of the returned string.
TEST(YStringFormat, AddressTextForm) {
    YString s;
    EXPECT_EQ(s.Format("%1:%2!hu!", {"ftp.example.net", 21}), 18);
    EXPECT_EQ(Text(s), "ftp.example.net:21");

    YUnicodeString wide;
    // The narrow insert is UTF-8, but the length counts UTF-16 units: the two bytes of the
    // accented letter become one, giving 1 + 1 + 1 + 2 = 5.
    EXPECT_EQ(wide.Format(u"%1:%2!hu!", {"h\xC3\xA9", 21}), 5);
    EXPECT_EQ(std::u16string(wide, wide.GetLength()), u"h\u00E9:21");
}

TEST(YStringFormat, Inserts) {
    struct Case {
        const char* name;
        const char* format;
        std::initializer_list<platform::FormatArg> args;
        const char* expected;
    };
    // One unusable insert voids the whole expansion: "%1 and %2" with a single argument keeps its
    // %1 too, although that one could be filled.
    const Case cases[] = {
        {"number", "%1!d! files", {-3}, "-3 files"},
        {"percent", "100%% of %1", {"it"}, "100% of it"},
        {"reused and reordered", "%2 %1 %2", {"a", "b"}, "b a b"},
        {"kind mismatch keeps markers", "%1!d! and %2", {"text", "x"}, "%1!d! and %2"},
        {"missing insert keeps markers", "%1 and %2", {"only"}, "%1 and %2"},
        {"no inserts", "plain", {}, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YString s;
        EXPECT_EQ(s.Format(c.format, c.args), static_cast<int>(std::string(c.expected).size()));
        EXPECT_EQ(Text(s), c.expected);
    }
}

TEST(YStringFormat, EmptyResultLeavesTheStringUnchanged) {
    YString s("before");
    EXPECT_EQ(s.Format(""), -1);
    EXPECT_EQ(s.Format(nullptr), -1);
    EXPECT_EQ(Text(s), "before");
    YUnicodeString wide(u"before");
    EXPECT_EQ(wide.Format(u""), -1);
    EXPECT_EQ(Text(wide), "before");
}

TEST(YStringFormat, SecureStringStaysSecure) {
    // Starts empty but secure, so the flag has to carry over to the formatted text.
    YString s("", -1, true);
    s.Format("%1", {"secret"});
    EXPECT_TRUE(s.IsSecure());
    EXPECT_EQ(Text(s), "secret");
}

TEST(YGetPathDirectory, CutsAtTheLastSeparatorOfEitherKind) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\folder\\file.txt", "C:\\folder"},
        {"a/b\\c", "a/b"},
        {"a\\b/c", "a\\b"},
        {"/home/user/file", "/home/user"},
        {"/file", ""},
        {"\\name", ""},
        {"name", ""},
        {"", ""},
        {"dir/", "dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const YString directory = YGetPathDirectory(c.path);
        EXPECT_EQ(Text(directory), c.expected);
        EXPECT_FALSE(directory.IsSecure());
    }
    EXPECT_TRUE(YGetPathDirectory(nullptr).IsEmpty());
}

}  // namespace
