// The stored text forms of the composite settings: what parses, what falls back, and that
// formatting reads back.

#include <gtest/gtest.h>

#include <string>

#include "src/util/profile/ProfileListViewState.h"
#include "src/util/profile/ProfileNamedPair.h"
#include "src/util/profile/ProfileStringArray.h"
#include "src/util/profile/ProfileTriple.h"
#include "src/util/profile/ProfileWindowPlacement.h"

namespace {

// The fifth number is the column count and decides how the rest is read. With a count of 2, two
// further pieces are widths alone and six are three numbers per column; another number of pieces
// rejects the whole text. Widths alone are filled up with 1 and the column's index, so "100,80"
// becomes "100,1,0,80,1,1".
TEST(ListViewStateParse, Table) {
    struct Case {
        const char* text;
        const char* formatted;
        const char* why;
    };
    const Case cases[] = {
        {"0,1,5,0,2,100,80", "0,1,5,0,2,100,1,0,80,1,1", "one width per column (older form)"},
        {"0,1,5,0,2,100,1,1,80,0,0", "0,1,5,0,2,100,1,1,80,0,0", "three numbers per column"},
        {"0,1,5,0,2,100", "1,1,1,0,0", "count fits neither form"},
        {"0,1,5,0,2,100,,80", "0,1,5,0,2,100,1,0,80,1,1", "empty pieces do not count"},
        {"1,1,1,0,0", "1,1,1,0,0", "no column part: fewer than six items"},
        {"", "1,1,1,0,0", "empty"},
        {"garbage", "1,1,1,0,0", "not numbers"},
        {"0,1,-1,0,1,7", "0,1,4294967295,0,1,7,1,0", "a negative unsigned wraps"},
        {"0,1,5,0,-1,7", "1,1,1,0,0", "negative column count"},
        {"0,1,5,0,1,x", "0,1,5,0,1,0,1,0", "a non-number piece reads 0"},
        {"0,1,5,0,1,99999999999", "0,1,5,0,1,2147483647,1,0", "a huge width is clamped"},
        {"0,1,99999999999,0,1,7", "1,1,1,0,0", "an overflowing header does not match"},
        {"0,1,5,0,2,100,80 trailing", "0,1,5,0,2,100,1,0,80,1,1", "text after a blank ignored"},
        {" 0, 1, 5, 0, 1, 9", "0,1,5,0,1,9,1,0", "blanks before numbers are skipped"},
        {"0 ,1,5,0,1,9", "1,1,1,0,0", "a blank before a comma does not match"},
    };
    for (const auto& c : cases) {
        // Each text is parsed and formatted again, so the table compares plain strings. A rejected
        // text shows up as the default layout, "1,1,1,0,0".
        EXPECT_EQ(ProfileListViewState::FormatLayout(ProfileListViewState::ParseLayout(c.text)),
                  c.formatted)
            << c.why << ": " << c.text;
    }
}

TEST(ListViewStateParse, ColumnTextIsBounded) {
    // 100 columns of "1," are 200 characters; 200 columns do not fit the 255-character part.
    std::string fits = "0,0,0,0,100";
    // The column part is 400 characters here. The layout must come back without columns, not with
    // those that fit in the first 255.
    std::string tooLong = "0,0,0,0,200";
    for (int i = 0; i < 100; ++i) {
        fits += ",1";
    }
    for (int i = 0; i < 200; ++i) {
        tooLong += ",1";
    }
    EXPECT_EQ(ProfileListViewState::ParseLayout(fits).columns.size(), 100u);
    EXPECT_TRUE(ProfileListViewState::ParseLayout(tooLong).columns.empty());
}

// Reading stops at the first piece that does not match, and the numbers after it stay 0: "1;2"
// gives only the 1, and "x,3" gives nothing. Numbers after the sixth are dropped.
TEST(WindowPlacementParse, Table) {
    struct Case {
        const char* text;
        const char* formatted;
    };
    const Case cases[] = {
        {"5,3", "5,3,0,0,0,0"}, {"0,1,10,20,-30,40", "0,1,10,20,-30,40"},
        {"x,3", "0,0,0,0,0,0"}, {"1,2,3,4,5,6,7", "1,2,3,4,5,6"},
        {"1;2", "1,0,0,0,0,0"}, {"", "0,0,0,0,0,0"},
    };
    for (const auto& c : cases) {
        WindowPlacement p = ProfileWindowPlacement::Parse(c.text);
        EXPECT_EQ(ProfileWindowPlacement::Format(p), c.formatted) << c.text;
        // The length and the minimum and maximum positions are not part of the text, so they must
        // have these fixed values whatever was parsed, even for an empty text.
        EXPECT_EQ(p.length, 44u);
        EXPECT_EQ(p.maxPosition, (WindowPoint{-4, -4}));
        EXPECT_EQ(p.minPosition, (WindowPoint{0, 0}));
    }
}

// The name ends at the first colon, and without a colon nothing is taken at all. A number that
// cannot be read leaves itself and the one after it at 0. The last number is unsigned, so -1 wraps
// to 4294967295.
TEST(NamedPairParse, Table) {
    struct Case {
        const char* text;
        NamedPair pair;
    };
    const Case cases[] = {
        {"Sites:2:17", {"Sites", 2, 17}},
        {"no colon 5", {"", 0, 0}},
        {":1:2", {"", 1, 2}},
        {"a:b:c", {"a", 0, 0}},
        {"a:5", {"a", 5, 0}},
        {"a:-5:-1", {"a", -5, 4294967295u}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileNamedPair::Parse(c.text), c.pair) << c.text;
    }
    EXPECT_EQ(ProfileNamedPair::Format({"Sites", 2, 17}), "Sites:2:17");
}

// Parse writes into the values already there. "9,x,7" over 1, 2, 3 replaces the first number and
// stops at the x, so the 7 is not reached and 2 and 3 remain.
TEST(TripleParse, NumbersThatDoNotMatchKeepTheirValues) {
    ProfileTriple triple;
    triple.SetValue({1, 2, 3});
    triple.Parse("9,x,7");
    EXPECT_EQ(triple.GetValue(), (ProfileTriple::Values{9, 2, 3}));
    triple.Parse("-4,-5,-6");
    EXPECT_EQ(triple.Format(), "-4,-5,-6");
}

// A line feed ends a text instead of separating two, so "a\n" is one text and "\n" is one empty
// text, while an empty string holds none.
TEST(StringArraySplitJoin, Table) {
    using Texts = std::vector<std::string>;
    struct Case {
        const char* text;
        Texts texts;
    };
    const Case cases[] = {
        {"a\n\nb", {"a", "", "b"}}, {"a\n", {"a"}}, {"", {}}, {"\n", {""}}, {"a", {"a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileStringArray::SplitLines(c.text), c.texts) << c.text;
    }
    // A trailing empty text is written as a line feed and does not come back.
    EXPECT_EQ(ProfileStringArray::JoinLines({"a", ""}), "a\n");
    EXPECT_EQ(ProfileStringArray::SplitLines(ProfileStringArray::JoinLines({"a", ""})), Texts{"a"});
}

}  // namespace
