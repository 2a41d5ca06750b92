#include "YUtils/Wildcards.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool caseSensitive;
    bool expected;
};

TEST(MatchFileName, Table) {
    const MatchCase cases[] = {
        {"*.txt", "README.TXT", true, false},  // case counts on case-sensitive systems
        {"*.txt", "README.TXT", false, true},
        {"*", "a", true, true},
        {"*", "a.b.c", true, true},
        {"*.*", "noext", true, true},  // "*.*" also takes names without an extension
        {"*.*", "a.b", true, true},
        {"*.", "noext", true, true},  // "*." takes only names without one
        {"*.", "a.txt", true, false},
        {"abc", "abcd", true, false},
        {"abc", "abc", true, true},
        {"ab?", "ab", true, true},  // "?" at the end matches nothing
        {"ab?", "abx", true, true},
        {"ab?", "abxy", true, false},
        {"*a?c", "xxabc", true, true},
        {"*ab?d", "xxabcd", true, true},
        {"", "a", true, false},
        {"*", "", true, false},
        {"", "", false, false},
        {"*.tar.gz", "x.tar.gz", true, true},
        {"*.tar", "x.tar.gz", true, false},  // extension is the text after the last "."
        {"*.gz", "x.tar.gz", true, true},
        {".*", ".bashrc", true, true},
        {"f?o.c", "foo.c", true, true},
        {"f?o.c", "fo.c", true, false},
        {"*x*y", "axbxy", true, true},
        {"*x*z", "axbyzxq", true, false},  // no backtracking once a run is placed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchFileName(c.pattern, c.name, c.caseSensitive), c.expected)
            << c.pattern << " vs " << c.name << " cs=" << c.caseSensitive;
    }
}

TEST(WildcardMatch, Table) {
    const MatchCase cases[] = {
        {"", "", true, true},           {"", "a", true, false},      {"*", "", true, true},
        {"?", "", true, true},    // nothing left and no "*" pending: "?" matches nothing
        {"*?", "", true, false},  // with "*" pending a "?" needs a character
        {"*?", "a", true, true},        {"a*", "abc", true, true},   {"*c", "abc", true, true},
        {"*bc", "c", true, false},  // the rest of the text is shorter than the run
        {"?*bc", "", true, false},  // position past the end is handled
        {"*B*", "abc", false, true},    {"*B*", "abc", true, false}, {"a*c*e", "abcde", true, true},
        {"a*c*e", "abde", true, false}, {"A", "a", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name, c.caseSensitive), c.expected)
            << c.pattern << " vs " << c.name << " cs=" << c.caseSensitive;
    }
}

TEST(SplitFileExtension, Table) {
    struct Case {
        const char* text;
        const char* base;
        const char* extension;
    };
    const Case cases[] = {
        {"name", "name", ""},  {".", "", ""}, {".bashrc", "", "bashrc"}, {"name.", "name", ""},
        {"a.b.c", "a.b", "c"}, {"", "", ""},  {"..", ".", ""},           {"a.txt", "a", "txt"},
    };
    for (const auto& c : cases) {
        std::string base = "junk";
        std::string extension = "junk";
        SplitFileExtension(c.text, base, extension);
        EXPECT_EQ(base, c.base) << c.text;
        EXPECT_EQ(extension, c.extension) << c.text;
    }
}

TEST(HasWildcards, Table) {
    EXPECT_FALSE(HasWildcards("plain.txt"));
    EXPECT_FALSE(HasWildcards(""));
    EXPECT_TRUE(HasWildcards("a*"));
    EXPECT_TRUE(HasWildcards("?"));
}

}  // namespace
