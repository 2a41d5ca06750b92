#include "YUtils/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DecodeEscapes, Table) {
    using namespace std::string_literals;
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"}, {"a\\nb", "a\nb"},
        {"\\101", "A"},     {"\\1x", "\x01x"},  // the first non-octal character ends the escape
        {"\\1018", "A8"},                       // at most three digits
        {"\\0", "\0"s},     {"\\400", "\0"s},   // cut to 8 bits
        {"\\777", "\xff"},  {"x\\", "x"},       // trailing backslash dropped
        {"\\\\", "\\"},     {"\\b\\e\\r\\t", "\b\x1b\r\t"},
        {"\\q\\\"", "q\""},  // anything else stands for itself
        {"\\8", "8"},       {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeEscapes(c.in), c.out) << c.in;
    }
}

TEST(EscapeAmpersands, DoublesEach) {
    EXPECT_EQ(EscapeAmpersands("a&b&&c"), "a&&b&&&&c");
    EXPECT_EQ(EscapeAmpersands("none"), "none");
}

TEST(ReplaceChar, ReplacesEvery) {
    std::string text = "a/b/c";
    ReplaceChar(text, '/', '\\');
    EXPECT_EQ(text, "a\\b\\c");
}

}  // namespace
