/*
 * Checks the reversible text form in which scrambled settings are stored. The first eight hex
 * digits are a mask of four bytes; each further pair of digits is one text byte XORed with the
 * mask bytes in turn. Reading is checked on fixed strings, writing first with a given mask and
 * then with random ones, which can only be checked by shape and by reading back.
 */
#include "src/util/profile/ProfileScramble.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(UnscrambleProfileText, Table) {
    struct Case {
        const char* scrambled;
        std::string plain;
        const char* why;
    };
    const Case cases[] = {
        {"010203046060", "ab", "the reference vector"},
        {"", "", "empty stays empty"},
        {"01020304", "", "a mask alone reads as empty"},
        {"0102030", "", "shorter than nine characters"},
        {"010203046", "a", "an odd last digit is a high half: 0x60 ^ 0x01"},
        {"0A0B0C0D6B69", "ab", "upper-case digits"},
        {"00000000z141",
         "\x01"
         "A",
         "a non-hex digit counts 0: 0x01, then 0x41"},
        {"00000000410042", "A", "the text ends at the first zero byte"},
        {"ffffffff9e9d", "ab", "mask bytes 0xff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnscrambleProfileText(c.scrambled), c.plain) << c.why;
    }
}

TEST(ScrambleProfileText, StoredFormWithAGivenMask) {
    // 'a' is 0x61, and 0x61 ^ 0x01 is 0x60; 'b' is 0x62, and 0x62 ^ 0x02 is 0x60 as well.
    EXPECT_EQ(ScrambleProfileTextWithMask("ab", {1, 2, 3, 4}), "010203046060");
    // The fifth character uses the first mask byte again: 0x65 ^ 0xff is 0x9a.
    EXPECT_EQ(ScrambleProfileTextWithMask("abcde", {0xff, 0, 0x10, 0x80}),
              "ff001080"
              "9e6273e49a");
    EXPECT_EQ(ScrambleProfileTextWithMask("", {1, 2, 3, 4}), "");
}

TEST(ScrambleProfileText, FreshMaskEveryTimeAndRoundTrips) {
    const std::string password = "s3cret pass\xc3\xa9";
    std::set<std::string> masks;
    for (int i = 0; i < 8; ++i) {
        std::string scrambled = ScrambleProfileText(password);
        // Eight mask digits and two per byte: the 13 bytes here give 34 digits.
        ASSERT_EQ(scrambled.size(), 8 + 2 * password.size());
        EXPECT_EQ(scrambled.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(UnscrambleProfileText(scrambled), password);
        masks.insert(scrambled.substr(0, 8));
    }
    // Eight draws of 32 random bits: a repeat is practically impossible.
    EXPECT_EQ(masks.size(), 8u);
    EXPECT_EQ(ScrambleProfileText(""), "");
}

// Writing does not shorten the text, but reading returns at most 1019 bytes. The second check
// shows that a text of exactly that length survives whole.
TEST(UnscrambleProfileText, DecodedTextIsBounded) {
    std::string longText(1500, 'x');
    std::string scrambled = ScrambleProfileText(longText);
    EXPECT_EQ(UnscrambleProfileText(scrambled), std::string(1019, 'x'));
    EXPECT_EQ(UnscrambleProfileText(ScrambleProfileText(std::string(1019, 'y'))),
              std::string(1019, 'y'));
}

}  // namespace
