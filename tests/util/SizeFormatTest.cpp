/*
 * Tests the texts made from numbers: short sizes with a unit, digits in groups, file sizes in a
 * chosen style and time spans. The tests are mostly tables that concentrate on the points where
 * the form changes, such as 1023 to 1024, and on the ends of the 64-bit range. FormatFileSize is
 * checked last of the size functions, as its styles show the same forms as the two before it.
 */
#include "src/util/SizeFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(FormatSizeShort, Table) {
    struct Case {
        int64_t size;
        const char* text;
        bool unit;
    };
    // The result tells whether a unit was added. The unit is picked before rounding: 1048575 /
    // 1024 is 1023.999, which prints as "1024.0 KB" and does not move on to MB. Kilobytes show one
    // decimal, larger units two.
    const Case cases[] = {
        {0, "0", false},
        {1023, "1023", false},
        {-5, "-5", false},
        {INT64_MIN, "-9223372036854775808", false},
        {1024, "1.0 KB", true},
        {1536, "1.5 KB", true},
        {1048575, "1024.0 KB", true},
        {1048576, "1.00 MB", true},
        {int64_t{1} << 30, "1.00 GB", true},
        {int64_t{3} << 39, "1.50 TB", true},
        {int64_t{1} << 50, "1.00 PB", true},
        {int64_t{1} << 60, "1.00 EB", true},
        {INT64_MAX, "8.00 EB", true},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(FormatSizeShort(c.size, text), c.unit) << c.size;
        EXPECT_EQ(text, c.text) << c.size;
    }
}

TEST(GroupDigits, Table) {
    struct Case {
        int64_t number;
        const char* separator;
        int group;
        const char* text;
    };
    // Groups are counted from the right and the sign stays outside them. INT64_MIN has no positive
    // counterpart in 64 bits, so it cannot simply be negated first. A group of 0 turns grouping
    // off.
    const Case cases[] = {
        {0, ",", 3, "0"},
        {999, ",", 3, "999"},
        {1000, ",", 3, "1,000"},
        {1234567, ",", 3, "1,234,567"},
        {-1234567, ".", 3, "-1.234.567"},
        {INT64_MIN, ",", 3, "-9,223,372,036,854,775,808"},
        {123456, " ", 2, "12 34 56"},
        {123456, ",", 0, "123456"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GroupDigits(c.number, c.separator, c.group), c.text) << c.number;
    }
}

TEST(FormatFileSize, Styles) {
    // The C locale gives no grouping, so the fallback "," in threes applies.
    ::setenv("LC_ALL", "C", 1);
    struct Case {
        int64_t size;
        int32_t style;
        const char* text;
    };
    // Style 0 is plain, 1 is grouped and 2 is short; an unknown style such as 99 acts like 0. In
    // style 2 the suffix is added just when no unit was: 1000 becomes "1000 bytes", while 1234567
    // / 1048576 gives "1.18 MB".
    const Case cases[] = {
        {1234567, 0, "1234567 bytes"}, {1234567, 1, "1,234,567 bytes"}, {1234567, 2, "1.18 MB"},
        {1000, 2, "1000 bytes"},       {1234567, 99, "1234567 bytes"},  {-1, 1, "-1 bytes"},
    };
    for (const auto& c : cases) {
        std::string text = "old";
        FormatFileSize(c.size, text, c.style, " bytes");
        EXPECT_EQ(text, c.text) << c.size << " style " << c.style;
    }
    std::string text;
    FormatFileSize(5, text, 0, "");
    EXPECT_EQ(text, "5");
    ::unsetenv("LC_ALL");
}

TEST(FormatTimeSpan, Table) {
    EXPECT_EQ(FormatTimeSpan(0), "00:00:00");
    EXPECT_EQ(FormatTimeSpan(3661), "01:01:01");
    // Hours neither wrap at 24 nor stop at two digits: 360059 seconds are 100 hours and 59
    // seconds.
    EXPECT_EQ(FormatTimeSpan(100 * 3600 + 59), "100:00:59");
}

}  // namespace
