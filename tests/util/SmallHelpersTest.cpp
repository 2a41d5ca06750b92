// Firewall names, the login name, the version text, the URL scheme check and octal texts.

#include <gtest/gtest.h>

#include <string>

#include "src/util/DefaultUserName.h"
#include "src/util/FirewallTypeName.h"
#include "src/util/FtpUrlScheme.h"
#include "src/util/OctalText.h"
#include "src/util/ProgramVersion.h"

namespace {

TEST(GetFirewallTypeName, Table) {
    struct Case {
        int32_t type;
        int32_t version;
        const char* name;
    };
    // The version matters for type 1 alone; the other rows pass a number that has no effect on the
    // name. There 6 does not mean a SOCKS version 6 but version 5 with a user name and password.
    const Case cases[] = {
        {0, 5, "None"},
        {1, 4, "SOCKS version 4"},
        {1, 5, "SOCKS version 5 (no authentication)"},
        {1, 6, "SOCKS version 5 (username/password)"},
        {1, -1, "Unknown SOCKS Firewall"},
        {2, 0, "OPEN host"},
        {3, 0, "USER user@host:port"},
        {4, 0, "USER user@host port"},
        {5, 0, "USER user@host port (with login)"},
        {6, 0, "USER user@host login"},
        {7, 0, "Unknown Firewall Type"},
        {-1, 0, "Unknown Firewall Type"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFirewallTypeName(c.type, c.version), c.name) << c.type << "/" << c.version;
    }
}

TEST(GetDefaultUserName, IsTheLoginName) {
    std::string name = GetDefaultUserName();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('@'), std::string::npos);
}

TEST(GetProgramVersionString, FourNumbers) {
    std::string text;
    ASSERT_TRUE(GetProgramVersionString(text));
    int dots = 0;
    for (char c : text) {
        // The comparison yields 0 or 1, so adding it counts the dots.
        dots += c == '.';
        EXPECT_TRUE(c == '.' || (c >= '0' && c <= '9')) << text;
    }
    // Three dots separate four numbers. Together with the digit check this rules out suffixes such
    // as "B5".
    EXPECT_EQ(dots, 3) << text;
}

// The usage names the release, the session banner the product version with the release.
TEST(ProgramVersionTexts, UsageLineAndSessionBanner) {
    std::string banner;
    ASSERT_TRUE(GetProgramVersionLine("brevcmd", banner));
    // The same build, 188, shows up in both forms: as the fourth number here and in brackets in
    // the usage line. These literals have to change together with the version.
    EXPECT_EQ(banner, "brevcmd version 2.2.0.188 (Beta Release - November 25, 2003)");
    EXPECT_EQ(GetProgramUsageLine("brevcmd"), "brevcmd version 2.2B5 (build 188)");
    std::string version;
    ASSERT_TRUE(GetProgramVersionString(version));
    EXPECT_EQ(version, "2.2.0.188");
}

TEST(RequireFtpUrlScheme, OnlyFtp) {
    // Starts with a leftover text to show that success clears it.
    std::string error = "stale";
    EXPECT_TRUE(RequireFtpUrlScheme(kUrlSchemeFtp, error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(RequireFtpUrlScheme(2, error));
    // Tests only that a reason is given, so its wording is free to change.
    EXPECT_FALSE(error.empty());
}

TEST(ValidateOctal, Table) {
    struct Case {
        const char* text;
        uint32_t maximum;
        const char* error;
    };
    // The limit is inclusive: "777" passes with 0777, while "1000" is 512 against 511. A digit
    // outside 0 to 7 has its own message, and so has a number too long to hold: fourteen sevens
    // need 42 bits.
    const Case cases[] = {
        {"", 0777, ""},
        {"0000", 0, ""},
        {"644", 0777, ""},
        {"777", 0777, ""},
        {"1000", 0777, "Invalid octal value."},
        {"648", 0777, "Invalid octal digit."},
        {"-1", 0777, "Invalid octal digit."},
        {"77777777777777", 0777, "Octal value is out of range."},
    };
    for (const auto& c : cases) {
        std::string error = "stale";
        // The expected message decides the expected result as well: a row without one must be
        // accepted, a row with one refused.
        EXPECT_EQ(ValidateOctal(c.text, c.maximum, error), c.error[0] == 0) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
