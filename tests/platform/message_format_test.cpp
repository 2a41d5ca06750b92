/*
 * Tests message formatting, from patterns with numbered inserts up to texts held in per-module
 * tables, and the fixed texts for system error numbers. Two parameterized suites run lists of
 * cases: one expects an exact string, the other expects no result at all. Further tests cover
 * formatting that leaves the inserts as they stand, and the registering, replacing and looking up
 * of tables. Those tables are shared by the whole process, so their fixture removes them after
 * each test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageFormat.h"
#include "platform/MessageTables.h"
#include "platform/SystemErrorText.h"

namespace {

using platform::FormatArg;

// One input with its exact output. The name becomes part of the test's name, so it must be unique
// within its suite and hold only letters, digits or underscores. A width of 0 sets no limit, 255
// puts the text on one line, and the other widths used here are column limits for wrapping.
struct FormatCase {
    const char* name;
    std::string pattern;
    std::vector<FormatArg> args;
    int width;
    std::string expected;
};

class FormatMessageTable : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatMessageTable, Formats) {
    const FormatCase& c = GetParam();
    const std::optional<std::string> text = platform::formatMessage(c.pattern, c.args, c.width);
    // ASSERT leaves the test when there is no text, because the next check dereferences the
    // optional.
    ASSERT_TRUE(text.has_value()) << c.pattern;
    EXPECT_EQ(*text, c.expected) << c.pattern;
}

// Each braced element converts to FormatArg on its own, so one list can mix numbers and strings,
// as in {4, "ab", "!"}.
std::vector<FormatArg> Args(std::initializer_list<FormatArg> args) {
    return args;
}

// Length prefixes cut the number before it is printed: 0x12345 under hu keeps 0x2345, which is
// 9029, and 0xFFFF under hd is -1. In "%1!*s!%3" the first argument, 4, is the width, the second,
// "ab", is the value, and %3 still counts from the start of the list. With *.* the arguments 4, 1
// and "xyz" cut the value to "x" and pad it to four columns. An insert number has at most two
// digits, so %100 is insert 10 followed by a literal 0.
INSTANTIATE_TEST_SUITE_P(
    Inserts, FormatMessageTable,
    testing::Values(
        FormatCase{"BareInsertIsString", "[%1]", Args({"abc"}), 0, "[abc]"},
        FormatCase{"InsertOrder", "%2-%1", Args({"a", "b"}), 0, "b-a"},
        FormatCase{"SignedDecimal", "%1!d!", Args({-5}), 0, "-5"},
        // A number slot read by a 32-bit format sees its low 32 bits.
        FormatCase{"UnsignedReadAsSigned", "%1!d!", Args({0xFFFFFFFFu}), 0, "-1"},
        FormatCase{"Unsigned", "%1!u!", Args({0xFFFFFFFFu}), 0, "4294967295"},
        FormatCase{"LongUnsigned", "%1!lu!", Args({10060u}), 0, "10060"},
        FormatCase{"ZeroPaddedHex", "0x%1!08x!", Args({0x2Au}), 0, "0x0000002a"},
        FormatCase{"UpperHex", "%1!08X!", Args({0xE1040002u}), 0, "E1040002"},
        FormatCase{"ShortUnsigned", "%1!hu!", Args({0x12345u}), 0, "9029"},
        FormatCase{"ShortSigned", "%1!hd!", Args({0xFFFFu}), 0, "-1"},
        FormatCase{"Int64", "%1!I64u!", Args({uint64_t{1} << 40}), 0, "1099511627776"},
        FormatCase{"MostNegative", "%1!d!", Args({INT32_MIN}), 0, "-2147483648"},
        FormatCase{"PlusFlag", "%1!+d!", Args({5}), 0, "+5"},
        FormatCase{"AlternateHex", "%1!#x!", Args({255}), 0, "0xff"},
        FormatCase{"AlternateOctal", "%1!#o!", Args({8}), 0, "010"},
        FormatCase{"PrecisionDigits", "%1!5.3d!", Args({7}), 0, "  007"},
        FormatCase{"ZeroPadAfterSign", "%1!05d!", Args({-42}), 0, "-0042"},
        FormatCase{"ZeroPrecisionZero", "[%1!.0d!]", Args({0}), 0, "[]"},
        FormatCase{"Character", "%1!c!", Args({65}), 0, "A"},
        FormatCase{"NarrowString", "%1!hs!", Args({"lib"}), 0, "lib"},
        FormatCase{"RightAlignedString", "%1!5s!|", Args({"x"}), 0, "    x|"},
        FormatCase{"LeftAlignedString", "%1!-5s!|", Args({"x"}), 0, "x    |"},
        FormatCase{"StringPrecision", "%1!.2s!", Args({"abcdef"}), 0, "ab"},
        // A '*' width takes the insert itself; the value is the next one.
        FormatCase{"StarWidth", "%1!*s!%3", Args({4, "ab", "!"}), 0, "  ab!"},
        FormatCase{"NegativeStarWidth", "%1!*s!|", Args({-4, "ab"}), 0, "ab  |"},
        FormatCase{"StarWidthAndPrecision", "%1!*.*s!", Args({4, 1, "xyz"}), 0, "   x"},
        FormatCase{"TwoDigitInsert", "%10", Args({0, 0, 0, 0, 0, 0, 0, 0, 0, "ten"}), 0, "ten"},
        FormatCase{"AtMostTwoDigits", "%100", Args({0, 0, 0, 0, 0, 0, 0, 0, 0, "ten"}), 0, "ten0"},
        FormatCase{"NullStringInsert", "%1", Args({static_cast<const char*>(nullptr)}), 0,
                   "(null)"}),
    [](const auto& info) { return info.param.name; });

// A percent sign before a character with no meaning of its own yields that character, and one at
// the very end yields nothing. %0 stops the output at once, so the CR LF after it is lost too.
INSTANTIATE_TEST_SUITE_P(Escapes, FormatMessageTable,
                         testing::Values(FormatCase{"Percent", "100%%", {}, 0, "100%"},
                                         FormatCase{"PeriodAndBang", "%.%!", {}, 0, ".!"},
                                         FormatCase{"Space", "a% b", {}, 0, "a b"},
                                         FormatCase{"OtherCharacter", "%q", {}, 0, "q"},
                                         FormatCase{"HardBreak", "a%nb", {}, 0, "a\r\nb"},
                                         FormatCase{"CarriageReturn", "a%rb", {}, 0, "a\rb"},
                                         FormatCase{"Tab", "a%tb", {}, 0, "a\tb"},
                                         FormatCase{"ZeroEndsOutput", "ab%0cd\r\n", {}, 0, "ab"},
                                         FormatCase{"LonePercentAtEnd", "ab%", {}, 0, "ab"}),
                         [](const auto& info) { return info.param.name; });

// A line may fill the width exactly. At width 10, "one two" takes 7 columns and " three" would
// make 13, so the line breaks there, while "three four" is exactly 10 and stays whole. Below 255
// the text's own line breaks count as blanks to wrap at, but %n starts a new line and a new column
// count. A word longer than the width is not split, and inserted text wraps like the rest.
INSTANTIATE_TEST_SUITE_P(
    Widths, FormatMessageTable,
    testing::Values(
        FormatCase{"NoLimitKeepsBreaks", "a\r\nb\nc\r\n", {}, 0, "a\r\nb\nc\r\n"},
        // 255 drops the text's own breaks (each becomes a blank) and wraps nothing.
        FormatCase{"OneLine", "Connection timed out\r\n", {}, 255, "Connection timed out "},
        FormatCase{"OneLineBlankLine", "a\r\n\r\nb", {}, 255, "a  b"},
        FormatCase{"OneLineKeepsHardBreaks", "a%nb\r\n", {}, 255, "a\r\nb "},
        FormatCase{"OneLineLongLineNotWrapped",
                   std::string(300, 'x') + " y",
                   {},
                   255,
                   std::string(300, 'x') + " y"},
        FormatCase{"WrapsAtBlank", "one two three four", {}, 10, "one two\r\nthree four"},
        FormatCase{"WrapJoinsDefinitionLines", "one\r\ntwo three", {}, 8, "one two\r\nthree"},
        FormatCase{"LongWordKeepsItsLine", "abcdefghij kl", {}, 5, "abcdefghij\r\nkl"},
        FormatCase{"HardBreakResetsColumn", "abcd%nefgh ij", {}, 6, "abcd\r\nefgh\r\nij"},
        FormatCase{"WrapsInsertedText", "%1", Args({"aa bb cc"}), 5, "aa bb\r\ncc"}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
    const char* name;
    const char* pattern;
    std::vector<FormatArg> args;
};

class FormatMessageFailure : public testing::TestWithParam<FailureCase> {};

// A failure yields no partial text: "%1 %2" with one argument could fill its first insert, yet the
// whole result is nullopt.
TEST_P(FormatMessageFailure, GivesNothing) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(platform::formatMessage(c.pattern, c.args, 0), std::nullopt) << c.pattern;
}

// Arguments are not converted between kinds: a bare %1 wants a string and refuses the number 5,
// and !d! refuses the string "5". In "%1!*s!" with only {4}, the 4 is used up as the width and no
// value is left. Excessive widths fail whether they are written in the pattern or come through a
// star.
INSTANTIATE_TEST_SUITE_P(
    Mismatches, FormatMessageFailure,
    testing::Values(FailureCase{"NoInserts", "%1", {}},
                    FailureCase{"SecondMissing", "%1 %2", Args({"a"})},
                    FailureCase{"BareInsertOnNumber", "%1", Args({5})},
                    FailureCase{"StringFormatOnNumber", "%1!hs!", Args({5})},
                    FailureCase{"NumberFormatOnString", "%1!d!", Args({"5"})},
                    FailureCase{"CharacterOnString", "%1!c!", Args({"A"})},
                    FailureCase{"StarWidthFromString", "%1!*s!", Args({"4", "ab"})},
                    FailureCase{"StarValueMissing", "%1!*s!", Args({4})},
                    FailureCase{"UnknownConversion", "%1!q!", Args({5})},
                    FailureCase{"TrailingJunk", "%1!dd!", Args({5})},
                    FailureCase{"UnterminatedFormat", "%1!d", Args({5})},
                    FailureCase{"HugeWidth", "%1!99999d!", Args({5})},
                    FailureCase{"HugeStarWidth", "%1!*d!", Args({0x7FFFFFFF, 5})}),
    [](const auto& info) { return info.param.name; });

// Here the inserts with their formats are plain text to copy, while %% and %n are still resolved.
TEST(FormatIgnoringInserts, KeepsMarkersAndAppliesEscapesAndWidth) {
    EXPECT_EQ(platform::formatIgnoringInserts("%1 and %2!d!: 100%%%n", 0),
              "%1 and %2!d!: 100%\r\n");
    // The blank before the first CR LF is kept and the break adds another, hence two blanks after
    // %2.
    EXPECT_EQ(platform::formatIgnoringInserts("Filename: %2 \r\nLine: %3!d!\r\n", 255),
              "Filename: %2  Line: %3!d! ");
    // The unterminated format that makes formatMessage fail is copied as it stands.
    EXPECT_EQ(platform::formatIgnoringInserts("%1!d", 0), "%1!d");
    EXPECT_EQ(platform::formatIgnoringInserts("ab%0%1", 0), "ab");
}

// Message tables by module. Tests use module ids of their own and remove their tables again.
constexpr platform::ModuleId kTestModule{0x7E57};

// Code 1 needs no arguments, code 2 needs a number and then a string, and other codes count as not
// found. The returned views point at string literals, so they stay valid after the call.
std::optional<std::string_view> TestTable(uint32_t code) {
    switch (code) {
        case 1:
            return "plain\r\n";
        case 2:
            return "count %1!d! of %2\r\n";
        default:
            return std::nullopt;
    }
}

// Answers code 1 with a different text than TestTable, so a lookup shows which table is in force.
// The explicit optional gives both branches of the conditional a common type.
std::optional<std::string_view> OtherTable(uint32_t code) {
    return code == 1 ? std::optional<std::string_view>("other\r\n") : std::nullopt;
}

class MessageTablesTest : public testing::Test {
  protected:
    // Registering a null function removes a table. This also runs after a failed ASSERT, so no
    // table leaks into the next test.
    void TearDown() override {
        platform::registerMessageTable(kTestModule, nullptr);
        platform::registerMessageTable(platform::kProgramModule, nullptr);
    }
};

// A plain lookup gives the same nullopt for a module without a table and for a table without the
// code.
TEST_F(MessageTablesTest, RegisterReplaceAndRemove) {
    EXPECT_EQ(platform::lookupMessageText(kTestModule, 1), std::nullopt);
    ASSERT_TRUE(platform::registerMessageTable(kTestModule, &TestTable));
    EXPECT_EQ(platform::lookupMessageText(kTestModule, 1), "plain\r\n");
    EXPECT_EQ(platform::lookupMessageText(kTestModule, 3), std::nullopt);
    // The first table is still registered here; the second call succeeds and takes its place.
    ASSERT_TRUE(platform::registerMessageTable(kTestModule, &OtherTable));
    EXPECT_EQ(platform::lookupMessageText(kTestModule, 1), "other\r\n");
    ASSERT_TRUE(platform::registerMessageTable(kTestModule, nullptr));
    EXPECT_EQ(platform::lookupMessageText(kTestModule, 1), std::nullopt);
}

TEST_F(MessageTablesTest, NullModuleIsTheProgram) {
    ASSERT_TRUE(platform::registerMessageTable(platform::kProgramModule, &TestTable));
    EXPECT_EQ(platform::lookupMessageText(platform::kNullModule, 1), "plain\r\n");
}

// Goes through the failures in the order in which they can arise: no table, a code the table
// lacks, then arguments that do not fit the text.
TEST_F(MessageTablesTest, FormatFromModuleReportsWhyItFailed) {
    using platform::MessageSource;
    const auto source = MessageSource::moduleTable(kTestModule);
    const std::vector<FormatArg> good = Args({3, "ten"});
    const std::vector<FormatArg> swapped = Args({"ten", 3});

    EXPECT_EQ(platform::formatMessageFromTable(source, 1, {}, 0).error,
              platform::kErrorNoMessageTable);
    platform::registerMessageTable(kTestModule, &TestTable);
    EXPECT_EQ(platform::formatMessageFromTable(source, 9, {}, 0).error,
              platform::kErrorMessageNotFound);
    EXPECT_EQ(platform::formatMessageFromTable(source, 2, good, 0).text, "count 3 of ten\r\n");
    // The swapped list puts "ten" under %1!d! and 3 under the bare %2, so the text is found but
    // cannot be formatted.
    const platform::MessageResult mismatch =
        platform::formatMessageFromTable(source, 2, swapped, 0);
    EXPECT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error, platform::kErrorInvalidParameter);
    // With the inserts ignored, an empty argument list is no mismatch, and width 255 turns the
    // closing CR LF into a blank.
    EXPECT_EQ(platform::formatMessageFromTable(source, 2, {}, 255, platform::Inserts::Ignore).text,
              "count %1!d! of %2 ");
}

TEST(SystemErrorText, KnownNumbersHaveOneTextEndingInCrLf) {
    const uint32_t codes[] = {0,     2,     3,     5,     6,     8,     19,    31,    32,
                              33,    64,    80,    87,    112,   183,   223,   995,   997,
                              1117,  1921,  10004, 10013, 10022, 10035, 10048, 10049, 10050,
                              10051, 10053, 10054, 10055, 10057, 10060, 10061, 10064, 10065,
                              10101, 10107, 10109, 11001, 11002, 11003, 11004};
    for (const uint32_t code : codes) {
        const std::optional<std::string_view> text = platform::systemErrorText(code);
        ASSERT_TRUE(text.has_value()) << code;
        EXPECT_TRUE(text->ends_with("\r\n")) << code;
        // The first CR LF sits at the very end, so each text is a single line.
        EXPECT_EQ(text->find("\r\n"), text->size() - 2) << code;
        // Without a percent sign, formatting has no insert or escape to act on.
        EXPECT_EQ(text->find('%'), std::string_view::npos) << code;
    }
    // An unknown number gives nothing rather than a general text; 9 is then also tried through the
    // system table, which must report it as not found.
    for (const uint32_t code : {9u, 10000u, 11005u, 0xE1040002u}) {
        EXPECT_EQ(platform::systemErrorText(code), std::nullopt) << code;
    }
    EXPECT_EQ(
        platform::formatMessageFromTable(platform::MessageSource::systemTable(), 9, {}, 0).error,
        platform::kErrorMessageNotFound);
}

// Unlike the system error texts above, these carry no CR LF.
TEST(SystemErrorText, ErrnoTextIsTheSystemsOwn) {
    EXPECT_EQ(platform::errnoText(EACCES), "Permission denied");
    EXPECT_EQ(platform::errnoText(ENOTDIR), "Not a directory");
    EXPECT_EQ(platform::errnoText(EFBIG), "File too large");
    EXPECT_EQ(platform::errnoText(ELOOP), "Too many levels of symbolic links");
}

}  // namespace
