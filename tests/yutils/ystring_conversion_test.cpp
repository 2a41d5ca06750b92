// Narrow/wide conversion: the converters themselves, the code pages of the two appends, the
// conversions between the string classes, and the counted-string records.

#include <gtest/gtest.h>

#include <string>

#include "YUtils/YStringConversion.h"
#include "tests/yutils/ystring_test_support.h"

namespace {

// Converts in two passes: a null output only measures, then the second call fills a buffer of that
// size and must report the same count. A negative result leaves the buffer empty but is still
// compared between the calls.
std::u16string ToWide(std::string_view text, unsigned codePage = kCodePageUtf8) {
    const int64_t n = YConvertToWide(text, codePage, nullptr);
    std::u16string out(static_cast<std::size_t>(n < 0 ? 0 : n), u'\0');
    EXPECT_EQ(YConvertToWide(text, codePage, out.data()), n);
    return out;
}

std::string ToNarrow(std::u16string_view text, unsigned codePage = kCodePageUtf8) {
    const int64_t n = YConvertToNarrow(text, codePage, nullptr);
    std::string out(static_cast<std::size_t>(n < 0 ? 0 : n), '\0');
    EXPECT_EQ(YConvertToNarrow(text, codePage, out.data()), n);
    return out;
}

TEST(YStringConversion, Utf8ToUtf16) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // Malformed input is replaced, not rejected. A valid but cut-off prefix such as E2 82 gives
    // one U+FFFD, while bytes that can't belong together give one each: 80 may not follow E0, so
    // E0 80 AF gives three. The strings with an embedded NUL need an explicit length, or
    // construction would stop at it.
    const Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"four bytes become a pair", "\xF0\x9D\x84\x9E", u"\U0001D11E"},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFF\xFE", u"\uFFFD\uFFFD"},
        {"truncated at the end", "ab\xE2\x82", u"ab\uFFFD"},
        {"truncated before ascii", "\xE2\x82z", u"\uFFFDz"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToWide(c.utf8), c.utf16);
        // The default code page must behave exactly as UTF-8, malformed input included.
        EXPECT_EQ(ToWide(c.utf8, kCodePageDefault), c.utf16);
    }
}

TEST(YStringConversion, Utf16ToUtf8) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {"ascii", u"abc", "abc"},
        {"bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {"pair", u"\U0001D11E", "\xF0\x9D\x84\x9E"},
        {"lone high surrogate", std::u16string(1, char16_t(0xD834)) + u"x", "\xEF\xBF\xBDx"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDD1E)), "\xEF\xBF\xBD"},
        {"high surrogate at the end", u"a" + std::u16string(1, char16_t(0xD834)), "a\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToNarrow(c.utf16), c.utf8);
    }
}

TEST(YStringConversion, SingleByteCodePages) {
    // Byte 81 has no character in Windows-1252 and passes through as U+0081. Byte 80 is the euro
    // sign here but a control character in Latin-1.
    EXPECT_EQ(ToWide("\x80\xE9\x81", kCodePageWindows1252), u"\u20AC\u00E9\u0081");
    EXPECT_EQ(ToWide("\x80\xE9", kCodePageLatin1), u"\u0080\u00E9");
    EXPECT_EQ(ToNarrow(u"\u20AC\u00E9\u0178", kCodePageWindows1252), "\x80\xE9\x9F");
    // Characters the page lacks become one question mark per code point, not per unit: the
    // surrogate pair gives a single one.
    EXPECT_EQ(ToNarrow(u"\u00E9\u20AC\U0001D11E", kCodePageLatin1), "\xE9??");
    // An unsupported page returns -1, which stays distinct from 0 for empty text.
    EXPECT_EQ(YConvertToWide("abc", 437, nullptr), -1);
    EXPECT_EQ(YConvertToNarrow(u"abc", 437, nullptr), -1);
}

TEST(YStringConversion, ClassesConvertKeepingTheSecureFlag) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure);
        const YString narrow("caf\xC3\xA9 \xE2\x82\xAC", -1, secure);
        const YUnicodeString wide(narrow);
        EXPECT_EQ(std::u16string(wide, wide.GetLength()), u"caf\u00E9 \u20AC");
        EXPECT_EQ(wide.IsSecure(), secure);
        const YString back(wide);
        EXPECT_EQ(back, narrow);
        EXPECT_EQ(back.IsSecure(), secure);
        // Three letters, two bytes for the accented e, one space and three for the euro sign make
        // 9.
        EXPECT_EQ(back.GetLength(), 9);  // every byte of the UTF-8 text

        // Braces are needed, as parentheses would declare a function here. Converting an empty
        // string must end at the same buffer as a fresh empty string with the same flag. The casts
        // to void pointers make a failure print addresses rather than text.
        const YString empty{YUnicodeString(secure)};
        EXPECT_EQ(static_cast<const void*>(static_cast<const char*>(empty)),
                  static_cast<const void*>(static_cast<const char*>(YString(secure))));
    }
}

TEST(YStringConversion, TextOfTheOtherWidth) {
    const YString fromWide(u"x\u00E9y", -1, true);
    EXPECT_EQ(Text(fromWide), "x\xC3\xA9y");
    EXPECT_TRUE(fromWide.IsSecure());
    EXPECT_EQ(Text(YString(u"abcdef", 3)), "abc");

    // The length counts bytes of the source, so only x and C3 are read, and the lone C3 becomes
    // U+FFFD.
    const YUnicodeString fromNarrow("x\xC3\xA9y", 2);  // cuts the UTF-8 sequence
    EXPECT_EQ(std::u16string(fromNarrow, fromNarrow.GetLength()), u"x\uFFFD");

    YString assigned;
    assigned = u"\u20AC";
    EXPECT_EQ(Text(assigned), "\xE2\x82\xAC");
    YUnicodeString assignedWide;
    assignedWide = "\xE2\x82\xAC";
    EXPECT_EQ(assignedWide.GetAt(0), u'\u20AC');
    // The cast picks the wide constructor; a bare nullptr would not say which width is meant.
    EXPECT_TRUE(YString(static_cast<const char16_t*>(nullptr)).IsEmpty());
}

TEST(YStringConversion, AppendWithCodePage) {
    YString narrow("a");
    // The same two characters take five bytes in the default page and two in Windows-1252. The
    // result mixes encodings on purpose, so every append can be recognised by its bytes.
    narrow.Append(u"\u20AC\u00E9", -1, kCodePageDefault);
    narrow.Append(u"\u20AC\u00E9", -1, kCodePageWindows1252);
    narrow.Append(u"\u00E9", 1, kCodePageLatin1);
    // An unsupported page appends nothing and leaves the existing text alone.
    narrow.Append(u"ignored", -1, 437);
    narrow.Append(u"xyz", 1, kCodePageUtf8);
    EXPECT_EQ(Text(narrow), "a\xE2\x82\xAC\xC3\xA9\x80\xE9\xE9x");

    YUnicodeString wide(u"a");
    wide.Append("\x80", 1, kCodePageWindows1252);
    wide.Append("\xE2\x82\xAC", -1, kCodePageUtf8);
    wide.Append("\xE9", -1, kCodePageLatin1);
    wide.Append("ignored", -1, 437);
    EXPECT_EQ(std::u16string(wide, wide.GetLength()), u"a\u20AC\u20AC\u00E9");
}

TEST(YStringConversion, ComparisonWithStandardStrings) {
    const YString narrow("caf\xC3\xA9");
    EXPECT_TRUE(narrow == std::string("caf\xC3\xA9"));
    EXPECT_FALSE(narrow == std::string_view("CAF\xC3\xA9"));
    const YUnicodeString wide(u"caf\u00E9");
    // The standard string is taken as UTF-8 when compared with wide text, so five bytes match four
    // units.
    EXPECT_TRUE(wide == std::string("caf\xC3\xA9"));
    EXPECT_FALSE(wide == std::string("cafe"));

    // The length comes from the standard string, not from a search for the terminator, so the
    // embedded NUL counts.
    const YString fromStd(std::string("a\0b", 3), true);
    EXPECT_EQ(fromStd.GetLength(), 3);
    EXPECT_TRUE(fromStd.IsSecure());
    const YUnicodeString wideFromStd(std::string_view("\xC3\xA9"), true);
    EXPECT_EQ(wideFromStd.GetLength(), 1);
    EXPECT_TRUE(wideFromStd.IsSecure());
}

TEST(YStringCountedString, BuildFromRecords) {
    char narrowChars[] = "abcdef";
    const YCountedString narrow{3, 7, narrowChars};
    EXPECT_EQ(Text(YString(narrow)), "abc");
    EXPECT_TRUE(YString(narrow, true).IsSecure());
    EXPECT_EQ(Text(YUnicodeString(narrow)), "abc");

    char16_t wideChars[] = u"w\u00E9xyz";
    // The array holds six units with its terminator, hence 12 bytes; the length of 4 bytes ends
    // the text after the second unit.
    const YUnicodeCountedString wide{4, 12, wideChars};  // bytes: two characters
    EXPECT_EQ(Text(YUnicodeString(wide)), "w\xC3\xA9");
    EXPECT_EQ(Text(YString(wide, true)), "w\xC3\xA9");
    EXPECT_TRUE(YString(wide, true).IsSecure());

    // A null buffer gives an empty string even though the record claims five bytes.
    const YCountedString none{5, 5, nullptr};
    EXPECT_TRUE(YString(none).IsEmpty());
}

TEST(YStringCountedString, FillRecordPointingIntoTheString) {
    const YString narrow("hello");
    YCountedString record{};
    narrow.ToCountedString(record);
    EXPECT_EQ(record.length, 5);
    EXPECT_GE(record.maximumLength, 6);
    // The record borrows the string's buffer, so it must not be used after the string is gone.
    EXPECT_EQ(record.buffer, static_cast<const char*>(narrow));

    const YUnicodeString wide(u"hi");
    YUnicodeCountedString wideRecord{};
    wide.ToCountedString(wideRecord);
    // Both fields count bytes: two units are 4, and room for the terminator makes at least 6.
    EXPECT_EQ(wideRecord.length, 4);
    EXPECT_GE(wideRecord.maximumLength, 6);
    EXPECT_EQ(wideRecord.buffer, static_cast<const char16_t*>(wide));

    // The fields hold 16 bits, so 70000 is capped at 65535; plain truncation would leave 4464.
    const YString big(std::string(70000, 'b').c_str());
    big.ToCountedString(record);
    EXPECT_EQ(record.length, 0xFFFF);
    EXPECT_EQ(record.maximumLength, 0xFFFF);

    const YString empty;
    // Reuses the record from the long string, so both fields must really be reset to 0. The buffer
    // still points at a readable terminator.
    empty.ToCountedString(record);
    EXPECT_EQ(record.length, 0);
    EXPECT_EQ(record.maximumLength, 0);
    EXPECT_EQ(record.buffer[0], '\0');
}

}  // namespace
