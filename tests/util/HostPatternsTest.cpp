/*
 * Checks host names against a list of patterns and recognises names of the local machine, each by
 * a table of inputs and expected answers. A pattern matches as a whole unless a star opens it,
 * which makes it a suffix, or ends it, which makes it a prefix. One matching pattern is enough, so
 * an empty list matches nothing.
 */
#include "src/util/HostPatterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MatchHostPatterns, Table) {
    // The empty entry must match no host, not even the empty one in the last row.
    const std::vector<std::string> corp = {"", "*.corp", "srv*", "Alpha"};
    struct Case {
        const char* host;
        bool expected;
    };
    const Case cases[] = {
        {"pc.corp", true},   {"pc.Corp", true},  // host names compare without regard to case
        {"srv7", true},      {"SRV7", true},    {"alpha", true},
        {"alphabet", false}, {"corp", false},  // "*.corp" needs the dot
        {"mysrv", false},                      // "srv*" is a prefix
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchHostPatterns(c.host, corp), c.expected) << c.host;
    }
    EXPECT_TRUE(MatchHostPatterns("anything", {"*"}));
    EXPECT_FALSE(MatchHostPatterns("anything", {}));
    EXPECT_FALSE(MatchHostPatterns("a.b.c", {"a*c"}));  // a "*" inside has no meaning
    EXPECT_TRUE(MatchHostPatterns("a*c", {"a*c"}));
    EXPECT_TRUE(MatchHostPatterns("x", {"x*"}));  // the rest may be empty
}

TEST(IsLocalHostName, Table) {
    struct Case {
        const char* host;
        bool expected;
    };
    const Case cases[] = {
        {"localhost", true}, {" LocalHost\t", true}, {"127.0.0.1", true},
        {"127.1", true},     {"127.0.0.2", false},   {"", false},
        {"   ", false},      {"example", false},     {"localhost.example", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLocalHostName(c.host), c.expected) << "'" << c.host << "'";
    }
}

}  // namespace
