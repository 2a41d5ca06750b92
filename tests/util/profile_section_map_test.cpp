// Reading one section of an exported settings file: the header, key lines of every odd shape,
// what ends a section, and the bound on line length.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "src/util/profile/ProfileSectionMap.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(ProfileStringReader, LinesTable) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A final line feed does not start another line, while an empty line before it counts as one.
    // CR stays in the line and is left to the caller. With a limit of 5, "12345678" yields "12345"
    // and drops "678", so the next line read is "ab".
    const Case cases[] = {
        {"", {}},     {"a", {"a"}},       {"a\n", {"a"}},     {"a\nb", {"a", "b"}},
        {"\n", {""}}, {"\n\n", {"", ""}}, {"a\r\n", {"a\r"}}, {"12345678\nab", {"12345", "ab"}},
    };
    for (const auto& c : cases) {
        ProfileStringReader reader(c.text);
        std::vector<std::string> lines;
        std::string line;
        while (reader.ReadLine(line, 5)) {
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(ProfileSectionMap, OddFilesTable) {
    struct Case {
        std::string file;
        std::string name;
        Entries present;
        std::vector<std::string> absent;
        const char* why;
    };
    // A line without a key ends the section, be it empty, only = or only CR. Otherwise leading =
    // are skipped, the key runs to the next =, and the value goes on to a CR or the end of the
    // line.
    const Case cases[] = {
        {"[Global]\nA=1\nB=two words\n",
         "Global",
         {{"A", "1"}, {"B", "two words"}},
         {"C"},
         "plain section"},
        {"[Global]\r\nA=1\r\nB=2\r\n", "Global", {{"A", "1"}, {"B", "2"}}, {}, "CR LF lines"},
        {"[Global\nA=1", "Global", {{"A", "1"}}, {}, "header without ] runs to the line end"},
        {"[Glo]bal]\nA=1", "Glo", {{"A", "1"}}, {}, "name ends at the first ]"},
        {"[S]\nA=1\n\nB=2", "S", {{"A", "1"}}, {"B"}, "an empty line ends the section"},
        {"[S]\nA=1\n=\nB=2", "S", {{"A", "1"}}, {"B"}, "a line of only = has no key"},
        {"[S]\nA=1\n\r\nB=2", "S", {{"A", "1"}}, {"B"}, "a line of only CR has no key"},
        {"[S]\nA=1\n[T]\nB=2",
         "S",
         {{"A", "1"}, {"[T]", ""}, {"B", "2"}},
         {},
         "a header without an empty line before it is a key"},
        {"[S]\n==A=1", "S", {{"A", "1"}}, {}, "leading = before the key are skipped"},
        {"[S]\nA", "S", {{"A", ""}}, {}, "key without ="},
        {"[S]\nA=", "S", {{"A", ""}}, {}, "nothing after ="},
        {"[S]\nA=x=y", "S", {{"A", "x=y"}}, {}, "the value keeps later ="},
        {"[S]\nA=1\nA=2", "S", {{"A", "2"}}, {}, "a repeated key keeps the last value"},
        {"[S]\nA=1\rjunk", "S", {{"A", "1"}}, {}, "the value ends at CR"},
        {"[S]\n A = 1 ", "S", {{" A ", " 1 "}}, {"A"}, "blanks belong to key and value"},
        {"[S]\nk\x01=\xff\xfe", "S", {{"k\x01", "\xff\xfe"}}, {}, "bytes are kept"},
    };
    for (const auto& c : cases) {
        ProfileStringReader reader(c.file);
        ProfileSectionMap map;
        EXPECT_EQ(map.ReadSection(reader), c.name) << c.why;
        for (const auto& [key, value] : c.present) {
            // Lookup gives "" for an absent key too, so the rows that expect an empty value do not
            // prove that the key exists.
            EXPECT_EQ(map.Lookup(key), value) << c.why << ": " << key;
        }
        for (const auto& key : c.absent) {
            EXPECT_EQ(map.Lookup(key), "") << c.why << ": " << key;
        }
    }
}

TEST(ProfileSectionMap, NoHeaderLeavesTheMapAsItWas) {
    // The header must open the very first line. An empty file, a missing bracket, a line feed or a
    // blank before it all give an empty name.
    for (const char* file : {"", "Global\nA=1", "\n[Global]\nA=1", " [Global]\nA=1"}) {
        ProfileStringReader reader(file);
        ProfileSectionMap map;
        map["Kept"] = "yes";
        EXPECT_EQ(map.ReadSection(reader), "") << file;
        // The old entries go only once a header has been found, so a failed read loses nothing.
        EXPECT_EQ(map.Lookup("Kept"), "yes") << file;
        EXPECT_EQ(map.Lookup("A"), "") << file;
    }
}

TEST(ProfileSectionMap, EachSectionReplacesThePrevious) {
    ProfileStringReader reader("[One]\nx=1\n\n[Two]\ny=2\n");
    ProfileSectionMap map;
    ASSERT_EQ(map.ReadSection(reader), "One");
    EXPECT_EQ(map.Lookup("x"), "1");
    // The first call also used up the empty line that ended its section, so this one starts right
    // at "[Two]".
    ASSERT_EQ(map.ReadSection(reader), "Two");
    EXPECT_EQ(map.Lookup("x"), "");
    EXPECT_EQ(map.Lookup("y"), "2");
    EXPECT_EQ(map.ReadSection(reader), "");
    // At the end of the text the call returns an empty name and the last section stays in the map.
    EXPECT_EQ(map.Lookup("y"), "2");
}

TEST(ProfileSectionMap, LongLinesAreCutAndTheirRestIsNotALine) {
    // The tail of an overlong line must not read as a key line of its own.
    const std::string longValue(ProfileSectionMap::kMaxLineLength - 2, 'x');
    // "K=" and the value together fill kMaxLineLength exactly, so "Evil=1" starts at the first
    // character past the limit.
    ProfileStringReader reader("[S]\nK=" + longValue + "Evil=1\nB=2\n");
    ProfileSectionMap map;
    ASSERT_EQ(map.ReadSection(reader), "S");
    EXPECT_EQ(map.Lookup("K"), longValue);
    EXPECT_EQ(map.Lookup("Evil"), "");
    // Dropping the tail must stop at the line feed, or the following line would be lost with it.
    EXPECT_EQ(map.Lookup("B"), "2");
}

TEST(ProfileSectionMap, IndexCreatesAndWrites) {
    ProfileSectionMap map;
    EXPECT_EQ(map.Lookup("A"), "");
    map["A"] = "1";
    // Indexing returns a reference to the stored text, so it can be extended in place.
    map["A"] += "2";
    EXPECT_EQ(map.Lookup("A"), "12");
    // Indexing an unknown key adds it with an empty text, whereas Lookup reports "" for one.
    EXPECT_EQ(map["New"], "");
    EXPECT_EQ(map.Lookup("a"), "") << "keys keep their case";
}

}  // namespace
