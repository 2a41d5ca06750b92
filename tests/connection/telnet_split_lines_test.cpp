/*
 * Checks how TelnetSplitLines cuts a byte stream into lines at LF, whatever the chunk borders are.
 * Finished lines go into a caller's vector at a running index, while the unfinished rest, the last
 * character seen and the truncation state travel between calls in a TelnetPartialLine. The table
 * covers the CR, NUL and LF rules through Feed; the later tests call the function directly to
 * check refused input, reuse of entries and the limit on line length.
 */
#include "src/connection/net/TelnetSplitLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Feeds the chunks in turn with one partial line; returns the lines and what stays partial.
struct Split {
    Lines lines;
    std::string partial;
};

Split Feed(const std::vector<std::string>& chunks, size_t maxLine = kTelnetMaxLineLength) {
    std::vector<QualifiedString> lines;
    size_t index = 0;
    TelnetPartialLine partial;
    for (const std::string& chunk : chunks) {
        // The result is the number of bytes consumed, which must be the whole chunk even when a
        // line is cut at maxLine. EXPECT is used because the bare return in ASSERT does not
        // compile in a function that returns a value.
        EXPECT_EQ(TelnetSplitLines(chunk.data(), chunk.size(), lines, index, partial, maxLine),
                  static_cast<int64_t>(chunk.size()));
    }
    Split out;
    // The index, not lines.size(), marks the end of the filled entries.
    for (size_t i = 0; i < index; ++i) {
        out.lines.push_back(lines[i].text);
    }
    out.partial = partial.text;
    return out;
}

// Takes ints so that values above 127 can be listed in braces without a narrowing error; 255
// becomes the byte 0xFF.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

struct Case {
    const char* why;
    std::vector<std::string> chunks;
    Lines lines;
    std::string partial;
};

TEST(TelnetSplitLines, Table) {
    // Built from a count, because a string made from the literal "\0" would end at the NUL and be
    // empty.
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"one line, then its partial rest", {"abc\r\nde"}, {"abc"}, "de"},
        {"a line spanning two chunks", {"abc\r\nde", "f\n"}, {"abc", "def"}, ""},
        {"CR NUL keeps one CR", {"a\r" + nul + "b\r\n"}, {"a\rb"}, ""},
        {"CR at the end of a chunk governs a NUL that starts the next",
         {"a\r", nul + "b\n"},
         {"a\rb"},
         ""},
        {"CR LF split between chunks leaves no CR", {"abc\r", "\n"}, {"abc"}, ""},
        {"only CR LF gives one empty line", {"\r\n"}, {""}, ""},
        {"a bare CR is dropped", {"a\rb\n"}, {"ab"}, ""},
        {"CR CR NUL: the first CR is dropped, the pair stands for one CR",
         {"a\r\r" + nul + "\n"},
         {"a\r"},
         ""},
        {"NUL not after CR is kept", {"a" + nul + "b\n"}, {std::string("a") + nul + "b"}, ""},
        {"IAC and other bytes are kept as they are",
         {Bytes({255, 244, 'x', 200, '\n'})},
         {Bytes({255, 244, 'x', 200})},
         ""},
        {"LF alone ends a line", {"one\ntwo\n"}, {"one", "two"}, ""},
        {"a final partial line stays partial",
         {"220 ready\r\n", "221 by"},
         {"220 ready"},
         "221 by"},
        {"many lines in one chunk", {"1\r\n2\r\n3\r\n"}, {"1", "2", "3"}, ""},
        {"a byte at a time", {"a", "b", "\r", "\n", "c"}, {"ab"}, "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Split got = Feed(c.chunks);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.partial, c.partial);
    }
}

TEST(TelnetSplitLines, EmptyOrNullInputChangesNothing) {
    std::vector<QualifiedString> lines;
    size_t index = 0;
    TelnetPartialLine partial;
    partial.text = "keep";
    // A pending CR decides what a following NUL means, so a refused call must not disturb it
    // either.
    partial.lastCharacter = '\r';
    EXPECT_EQ(TelnetSplitLines(nullptr, 5, lines, index, partial), -1);
    EXPECT_EQ(TelnetSplitLines("x", 0, lines, index, partial), -1);
    EXPECT_EQ(partial.text, "keep");
    EXPECT_EQ(partial.lastCharacter, '\r');
    EXPECT_EQ(index, 0u);
}

TEST(TelnetSplitLines, LinesGoAtTheIndexAndReuseEntries) {
    // With three entries and the index at 1, x and y overwrite entries 1 and 2, and z needs a
    // fourth. Entry 0 lies before the index and must keep its text.
    std::vector<QualifiedString> lines(3);
    lines[0].text = "old";
    size_t index = 1;
    TelnetPartialLine partial;
    const std::string in = "x\ny\nz\n";
    TelnetSplitLines(in.data(), in.size(), lines, index, partial);
    EXPECT_EQ(index, 4u);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "old");
    EXPECT_EQ(lines[1].text, "x");
    EXPECT_EQ(lines[3].text, "z");
}

TEST(TelnetSplitLines, OverlongLinesAreCutAndTheStreamStaysInStep) {
    constexpr size_t kMax = 8;
    // Whole in one chunk, and growing across chunks.
    const Split whole = Feed({"0123456789AB\r\nok\r\n"}, kMax);
    EXPECT_EQ(whole.lines, (Lines{"01234567", "ok"}));
    // The first two chunks fill the limit of 8 exactly, so 89AB is dropped. The CR and LF arrive
    // apart and must still end the cut line, or ok would be lost with it.
    const Split spread = Feed({"0123", "4567", "89AB", "\r", "\nok\n"}, kMax);
    EXPECT_EQ(spread.lines, (Lines{"01234567", "ok"}));

    std::vector<QualifiedString> lines;
    size_t index = 0;
    TelnetPartialLine partial;
    const std::string flood(200000, 'x');
    // Sends 10,000,000 bytes without an LF, so the text must stop growing at the default limit
    // while the input is still consumed.
    for (int i = 0; i < 50; ++i) {
        TelnetSplitLines(flood.data(), flood.size(), lines, index, partial);
    }
    EXPECT_EQ(partial.text.size(), kTelnetMaxLineLength) << "a peer cannot grow a line forever";
    EXPECT_TRUE(partial.truncated);
    // The LF ends the cut line: it is delivered at the limit's length and counted once in
    // truncatedLines.
    TelnetSplitLines("\n", 1, lines, index, partial);
    EXPECT_EQ(partial.truncatedLines, 1u);
    ASSERT_EQ(index, 1u);
    EXPECT_EQ(lines[0].text.size(), kTelnetMaxLineLength);
}

}  // namespace
