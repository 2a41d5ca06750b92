// The hive file's text form: every value round-trips byte for byte, and bad input is skipped
// without a crash.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/HiveText.h"

namespace platform::hive {
namespace {

// Both formatting and parsing take the root name as an argument. The parser keeps only sections
// under this root, so the tests that read text pass the same name in the section lines.
constexpr std::string_view kUser = "HKEY_CURRENT_USER";

// Pairs a type with raw bytes and no check that they fit together. The tables need this for data
// such as a Dword of three bytes or an Sz without its NUL.
RegValue bytesValue(RegType type, std::vector<uint8_t> data) {
    RegValue value;
    value.type = type;
    value.data = std::move(data);
    return value;
}

RegValue stringValue(std::string_view text) {
    return RegValue::fromString(text);
}

// Fills byte i with the low eight bits of i * 7, so index 37 gives 259 - 256 = 3. Since 7 is odd,
// the pattern repeats only after 256 bytes, and a lost or shifted byte near a line wrap changes
// the comparison.
std::vector<uint8_t> counting(std::size_t count) {
    std::vector<uint8_t> data(count);
    for (std::size_t i = 0; i < count; ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    return data;
}

// One value to store under a name; the why text is printed when a check on it fails.
struct ValueCase {
    const char* why;
    std::string name;
    RegValue value;
};

// Builds a new list on each call, always in the same order. The names must stay distinct even when
// case is ignored, because a second value of the same name replaces the first and the count would
// no longer match.
std::vector<ValueCase> valueCases() {
    return {
        {"plain text", "Name", stringValue("text")},
        {"the default value", "", stringValue("default")},
        {"empty string", "Empty", stringValue("")},
        {"quotes and backslashes", "Q\"uo\\te", stringValue("C:\\dir\\\"x\"\\")},
        {"line ends and tabs", "Lines", stringValue("one\ntwo\r\nthree\tfour")},
        {"other control bytes", "Ctl", stringValue(std::string("\x01\x1f\x7f", 3))},
        {"UTF-8", "Grüße ☃", stringValue("naïve 日本 😀")},
        {"bytes that are not UTF-8", "Bad", stringValue("\xff\xc3(\xe2\x82")},
        {"string without its NUL", "NoNul", bytesValue(RegType::Sz, {'a', 'b'})},
        {"string with an inner NUL", "Inner", bytesValue(RegType::Sz, {'a', 0, 'b', 0})},
        {"empty string data", "Bare", bytesValue(RegType::Sz, {})},
        {"dword", "Count", RegValue::fromDword(0x1e)},
        {"dword high bits", "Max", RegValue::fromDword(0xfedcba98)},
        {"dword of three bytes", "Short", bytesValue(RegType::Dword, {1, 2, 3})},
        {"expand string", "Path", RegValue::fromString("%HOME%/x", RegType::ExpandSz)},
        {"binary", "Raw", bytesValue(RegType::Binary, {0, 1, 0xab, 0xff})},
        {"empty binary", "None", bytesValue(RegType::Binary, {})},
        {"long binary, wrapped", "Long", bytesValue(RegType::Binary, counting(1000))},
        {"multi string", "Multi", bytesValue(RegType::MultiSz, {'a', 0, 'b', 'c', 0, 0})},
        {"qword", "Q", bytesValue(RegType::Qword, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"type none", "T0", bytesValue(RegType::None, {9})},
        {"unknown type", "Odd", bytesValue(static_cast<RegType>(0x12345678), {1, 2})},
        {"name longer than a line", std::string(200, 'n'), bytesValue(RegType::Binary, {5})},
    };
}

TEST(HiveTextTest, EveryValueRoundTripsByteForByte) {
    HiveTree tree;
    KeyNode& key = tree.ensure({"Software", "Zandrell"});
    // Values go in by table order, and the comparison below walks the parsed key by index in that
    // same order.
    for (const ValueCase& c : valueCases()) {
        key.setValue(c.name, c.value);
    }
    std::string text = formatHive(tree, kUser);
    ParsedHive parsed = parseHive(text, kUser);
    EXPECT_EQ(parsed.skippedLines, 0u) << text;
    const KeyNode* read = parsed.tree.find({"Software", "Zandrell"});
    ASSERT_NE(read, nullptr) << text;
    // This has to stop the test on a mismatch: the loop below calls valueAt for as many indexes as
    // the table has rows.
    ASSERT_EQ(read->valueCount(), valueCases().size());
    std::size_t index = 0;
    for (const ValueCase& c : valueCases()) {
        const auto& [name, value] = read->valueAt(index++);
        EXPECT_EQ(name, c.name) << c.why;
        // Type and data are compared apart, so an Sz that came back as a Binary with the same
        // bytes still fails.
        EXPECT_EQ(value.type, c.value.type) << c.why;
        EXPECT_EQ(value.data, c.value.data) << c.why;
    }
    // The same tree formats to the same text again.
    EXPECT_EQ(formatHive(parsed.tree, kUser), text);
}

// Keys come out sorted without regard to case: "b" is made before "A" but written after it. Values
// are not sorted and keep the order in which they were set. Software has no values, yet it gets a
// section of its own.
TEST(HiveTextTest, WritesTheDocumentedForm) {
    HiveTree tree;
    tree.root().setValue("Top", RegValue::fromDword(1));
    tree.ensure({"Software", "b"});
    KeyNode& a = tree.ensure({"Software", "A"});
    // An empty name is written as a bare @, and the quote inside the data gets a backslash.
    a.setValue("", stringValue("x\"y"));
    // Decimal 30 is 0x1e, padded to eight digits.
    a.setValue("N", RegValue::fromDword(30));
    // The expand string is written as bytes under type 2, with its closing NUL: 25,50,25 for %P%
    // and then 00.
    a.setValue("E", RegValue::fromString("%P%", RegType::ExpandSz));
    a.setValue("B", bytesValue(RegType::Binary, {1, 0xab}));
    // Bytes are written in stored order, lowest first, so the number 1 begins with 01.
    a.setValue("Q", bytesValue(RegType::Qword, {1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(formatHive(tree, "HKEY_LOCAL_MACHINE"),
              "BREVANT REGISTRY HIVE 1\n"
              "\n[HKEY_LOCAL_MACHINE]\n"
              "\"Top\"=dword:00000001\n"
              "\n[HKEY_LOCAL_MACHINE\\Software]\n"
              "\n[HKEY_LOCAL_MACHINE\\Software\\A]\n"
              "@=\"x\\\"y\"\n"
              "\"N\"=dword:0000001e\n"
              "\"E\"=hex(2):25,50,25,00\n"
              "\"B\"=hex:01,ab\n"
              "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
              "\n[HKEY_LOCAL_MACHINE\\Software\\b]\n");
}

// 500 bytes at two digits and a comma take about 1500 characters, which needs at least 19 lines of
// 80. The lower bound of 5 is loose on purpose of the check: it only shows that lines were broken
// with a closing backslash.
TEST(HiveTextTest, WrappedHexLinesStayWithinEightyColumns) {
    HiveTree tree;
    tree.ensure({"K"}).setValue("Long", bytesValue(RegType::Binary, counting(500)));
    std::istringstream lines(formatHive(tree, kUser));
    std::string line;
    int continued = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        // Adds 1 for a line that ends in a backslash. Blank lines stand before the sections, so
        // the empty test must come before back().
        continued += !line.empty() && line.back() == '\\';
    }
    EXPECT_GT(continued, 5);
}

// One value line and what the parser should make of it. When read is false, type and data are not
// looked at, which is why they have defaults and such rows can end early.
struct LineCase {
    const char* why;
    std::string line;
    bool read;  // gives a value
    RegType type = RegType::None;
    std::vector<uint8_t> data = {};
};

// Accepted rows show what the parser tolerates: a dword of fewer than eight digits fills up with
// zeros, so FF becomes ff 00 00 00, and hex data may be shorter than its type, so hex(B):01 is a
// Qword of a single byte. Refused rows must leave no partial value behind.
TEST(HiveTextTest, ValueLines) {
    const std::vector<LineCase> cases = {
        {"editor's dword", "\"a\"=dword:0000001e", true, RegType::Dword, {0x1e, 0, 0, 0}},
        {"short dword, upper case", "\"a\"=DWORD:FF", true, RegType::Dword, {0xff, 0, 0, 0}},
        {"blanks around =", "\"a\" = \"x\"", true, RegType::Sz, {'x', 0}},
        {"CR LF line end", "\"a\"=\"x\"\r", true, RegType::Sz, {'x', 0}},
        {"default value", "@=\"d\"", true, RegType::Sz, {'d', 0}},
        {"\\x escape", "\"a\"=\"\\x41\\x00\"", true, RegType::Sz, {'A', 0, 0}},
        {"single-digit hex bytes", "\"a\"=hex:1,a", true, RegType::Binary, {1, 0xa}},
        {"trailing comma", "\"a\"=hex:01,02,", true, RegType::Binary, {1, 2}},
        {"empty hex", "\"a\"=hex:", true, RegType::Binary, {}},
        {"hex(N) upper case", "\"a\"=hex(B):01", true, RegType::Qword, {1}},
        {"missing closing quote on the name", "\"a=\"x\"", false},
        {"missing closing quote on the data", "\"a\"=\"x", false},
        {"text after the data", "\"a\"=\"x\" y", false},
        {"unknown escape", "\"a\"=\"\\q\"", false},
        {"short \\x escape", "\"a\"=\"\\x4\"", false},
        {"no =", "\"a\" \"x\"", false},
        {"nothing after =", "\"a\"=", false},
        {"dword too long", "\"a\"=dword:000000001", false},
        {"dword not hex", "\"a\"=dword:0x1e", false},
        {"dword empty", "\"a\"=dword:", false},
        {"bad hex byte", "\"a\"=hex:0g", false},
        {"three-digit hex byte", "\"a\"=hex:123", false},
        {"two commas", "\"a\"=hex:01,,02", false},
        {"hex type not closed", "\"a\"=hex(2:01", false},
        {"hex type empty", "\"a\"=hex():01", false},
        {"hex type too wide", "\"a\"=hex(123456789):01", false},
        {"unknown data form", "\"a\"=qword:1", false},
        {"a stray word", "hello", false},
    };
    for (const LineCase& c : cases) {
        // Each line is parsed in a text of its own under a valid section, so one row cannot affect
        // the next. In the CR LF row the carriage return ends up just before the newline added
        // here.
        ParsedHive parsed = parseHive("[HKEY_CURRENT_USER\\K]\n" + c.line + "\n", kUser);
        const KeyNode* key = parsed.tree.find({"K"});
        ASSERT_NE(key, nullptr) << c.why;
        if (!c.read) {
            EXPECT_EQ(key->valueCount(), 0u) << c.why;
            // A refused line counts exactly once, and the section before it still yields its key.
            EXPECT_EQ(parsed.skippedLines, 1u) << c.why;
            continue;
        }
        ASSERT_EQ(key->valueCount(), 1u) << c.why;
        EXPECT_EQ(parsed.skippedLines, 0u) << c.why;
        EXPECT_EQ(key->valueAt(0).second.type, c.type) << c.why;
        EXPECT_EQ(key->valueAt(0).second.data, c.data) << c.why;
    }
}

// Besides the header and the comment, six lines give neither a key nor a value: the orphan, the
// foreign section and its value, the section with a minus, the one with an empty key name, and the
// unclosed one. The byte order mark before the header must not cost a skipped line.
TEST(HiveTextTest, SectionsAndSkippedLines) {
    const std::string text =
        "\xEF\xBB\xBF"
        "BREVANT REGISTRY HIVE 1\n"
        "; a comment\n"
        "\"orphan\"=\"before any section\"\n"
        "[HKEY_LOCAL_MACHINE\\Foreign]\n"
        "\"f\"=\"in a foreign root\"\n"
        "[-HKEY_CURRENT_USER\\Removed]\n"
        "[HKEY_CURRENT_USER\\Empty\\\\Name]\n"
        "[HKEY_CURRENT_USER\\Unclosed\n"
        "  [hkey_current_user\\Soft]  \n"
        "\"a\"=\"1\"\n"
        "\"A\"=\"2\"\n"
        "[HKEY_CURRENT_USER]\n"
        "\"top\"=\"t\"\n"
        "[HKEY_CURRENT_USER\\Soft]\n"
        "\"b\"=hex:01,\\\n"
        "  02,\\\n"
        "  03\n"
        "\"c\"=hex:01,\\\n";  // continued past the end
    ParsedHive parsed = parseHive(text, kUser);
    EXPECT_EQ(parsed.skippedLines, 6u);
    // Only Soft may hang below the root. A refused section must not leave part of its path behind,
    // such as the key Empty.
    EXPECT_EQ(parsed.tree.root().childCount(), 1u);
    // Value names are found without regard to case, and so are the key names below.
    ASSERT_NE(parsed.tree.root().value("TOP"), nullptr);
    const KeyNode* soft = parsed.tree.find({"SOFT"});
    ASSERT_NE(soft, nullptr);
    // The lookup used SOFT, but the key keeps the spelling of the section that first made it.
    EXPECT_EQ(soft->name(), "Soft");
    ASSERT_EQ(soft->valueCount(), 3u);
    // A later duplicate replaces the value but keeps the first spelling and place.
    EXPECT_EQ(soft->valueAt(0).first, "a");
    // The value is the second line's text, '2', followed by the NUL that string data carries.
    EXPECT_EQ(soft->valueAt(0).second.data, (std::vector<uint8_t>{'2', 0}));
    // Three physical lines make one value: the backslash joins them and the blanks that start the
    // next line are dropped.
    EXPECT_EQ(soft->valueAt(1).second.data, (std::vector<uint8_t>{1, 2, 3}));
    // The text ends right after a backslash. The byte read before it is kept and the line is not
    // counted as skipped.
    EXPECT_EQ(soft->valueAt(2).second.data, (std::vector<uint8_t>{1}));
}

// Depth counts the keys below the root, so a depth of 2 gives [HKEY_CURRENT_USER\k\k]. The limit
// itself is accepted, and one more is refused.
TEST(HiveTextTest, KeyDepthIsBounded) {
    auto sectionOfDepth = [](std::size_t depth) {
        std::string line = "[HKEY_CURRENT_USER";
        for (std::size_t i = 0; i < depth; ++i) {
            line += "\\k";
        }
        return line + "]\n\"v\"=dword:1\n";
    };
    ParsedHive deepest = parseHive(sectionOfDepth(kMaxKeyDepth), kUser);
    EXPECT_EQ(deepest.skippedLines, 0u);
    ParsedHive tooDeep = parseHive(sectionOfDepth(kMaxKeyDepth + 1), kUser);
    // The section is one skipped line and its value is the other, since a value after a refused
    // section has no key to go to.
    EXPECT_EQ(tooDeep.skippedLines, 2u);
    // The path is refused as a whole, not cut off at the limit.
    EXPECT_EQ(tooDeep.tree.root().childCount(), 0u);
    ParsedHive huge = parseHive(sectionOfDepth(200000), kUser);
    EXPECT_EQ(huge.tree.root().childCount(), 0u);
    // The deepest tree formats (and is destroyed) without running out of stack.
    EXPECT_EQ(parseHive(formatHive(deepest.tree, kUser), kUser).skippedLines, 0u);
}

TEST(HiveTextTest, GarbageAndHugeInputDoNotCrash) {
    // The fixed seed gives the same noise on each run, so a crash can be repeated.
    std::mt19937 random(12345);
    std::string noise(2 * 1024 * 1024, '\0');
    for (char& c : noise) {
        // The cast keeps the low eight bits, so NUL, newline and bytes above 127 can occur too.
        c = static_cast<char>(random());
    }
    // The result is ignored: coming back from the call is the whole check, here and for the
    // structured noise.
    parseHive(noise, kUser);

    // Noise built from the format's own characters reaches deeper into the parser.
    const std::string alphabet = "[]\\\"@=:,()hexdword0123456789abcdefHKEY_CURRENT_USER\n\r ;";
    std::string structured(2 * 1024 * 1024, ' ');
    for (char& c : structured) {
        c = alphabet[random() % alphabet.size()];
    }
    parseHive(structured, kUser);

    // An 8 MiB string with neither a closing quote nor a line end. It must be refused as one line.
    std::string longLine = "[HKEY_CURRENT_USER\\K]\n\"v\"=\"" + std::string(8 << 20, 'x');
    EXPECT_EQ(parseHive(longLine, kUser).skippedLines, 1u);

    std::string longHex = "[HKEY_CURRENT_USER\\K]\n\"v\"=hex:";
    for (int i = 0; i < 1000000; ++i) {
        // Each turn adds one byte and then breaks the line, so a million bytes arrive as one
        // logical line. The text ends in a comma and blanks, which must not add a byte or cost the
        // value.
        longHex += "ab,\\\n  ";
    }
    ParsedHive hex = parseHive(longHex, kUser);
    EXPECT_EQ(hex.tree.find({"K"})->value("v")->data.size(), 1000000u);
}

// No time is measured; slow growth would show as a test that hardly ends. A linear search for an
// existing name on each insert would need about 200000 * 200000 / 2, or 20 billion, comparisons
// for the values alone.
TEST(HiveTextTest, ManyValuesAndKeysParseInLinearTime) {
    std::string text = "[HKEY_CURRENT_USER\\K]\n";
    for (int i = 0; i < 200000; ++i) {
        text += "\"v" + std::to_string(i) + "\"=dword:1\n";
    }
    for (int i = 0; i < 50000; ++i) {
        text += "[HKEY_CURRENT_USER\\K\\s" + std::to_string(i) + "]\n";
    }
    ParsedHive parsed = parseHive(text, kUser);
    const KeyNode* key = parsed.tree.find({"K"});
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->valueCount(), 200000u);
    EXPECT_EQ(key->childCount(), 50000u);
}

}  // namespace
}  // namespace platform::hive
