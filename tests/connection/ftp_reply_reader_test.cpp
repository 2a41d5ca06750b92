/*
 * Follows control-connection bytes to a finished reply: the splitter cuts reads into lines, the
 * reader gathers lines until a reply is complete, and the code functions turn its number into an
 * error. Read chains the splitter and the reader and writes each step down as text, which the
 * tests of line handling compare as a whole. The limits and the reset are tested on the reader
 * alone. In each case a line is fed first, the returned step is examined, and the reply is taken
 * only once the step says it is complete.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/connection/ftp/FTPLineSplitter.h"
#include "src/connection/ftp/FTPReplyCode.h"
#include "src/connection/ftp/FTPReplyReader.h"
#include "src/util/ResultCodes.h"

namespace {

// What the engine would do with the bytes: the lines it logs, the errors and warnings, and each
// finished reply as "code|line|line...".
struct Transcript {
    std::vector<std::string> events;
};

Transcript Read(const std::vector<std::string>& chunks, size_t maxLine = 8192) {
    Transcript out;
    // Both objects outlive the loop over the chunks, because a line or a reply may begin in one
    // read and end in a later one.
    FTPLineSplitter splitter(maxLine);
    FTPReplyReader reader;
    for (const std::string& chunk : chunks) {
        // The callback runs once for each finished line, inside Split, so several replies in one
        // chunk are recorded in the order they came.
        splitter.Split(chunk.data(), chunk.size(), [&](std::string_view line, bool truncated) {
            const FTPReplyStep step = reader.Feed(line);
            // The order of these checks fixes the order of events for one line. "230 Hi" ending a
            // 220 reply gives its log line, then the mismatch warning, then the reply.
            if (step.logLine) {
                // The "~" marks a line that the splitter cut at maxLine.
                out.events.push_back("log:" + std::string(line) + (truncated ? "~" : ""));
            }
            if (step.invalidFirstLine) {
                out.events.push_back("error:invalid");
            }
            if (step.limitReached) {
                out.events.push_back("warning:limit");
            }
            if (step.codeMismatch) {
                out.events.push_back("warning:mismatch");
            }
            if (step.complete) {
                // Taken at once, before the next line of the same chunk is fed to the reader.
                const FTPReply reply = reader.TakeReply();
                std::string text =
                    std::to_string(reply.code) + "[" + std::string(reply.codeText.data(), 3) + "]";
                for (const std::string& l : reply.lines) {
                    text += "|" + l;
                }
                out.events.push_back("reply:" + text);
            }
        });
    }
    return out;
}

// The first line sets the code, and a dash after it keeps the reply open until a line with a code
// and a blank. A different code also ends it, as otherwise a server that mixes its codes would
// leave the reply open for good, but the first code is the one reported. A line refused as a first
// line is not part of any reply, so the next line starts afresh.
TEST(FTPReplyReaderTest, Transcripts) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> events;
    } const cases[] = {
        {"one line", {"220 ready\r\n"}, {"log:220 ready", "reply:220[220]|220 ready"}},
        {"multi-line reply",
         {"220-Welcome\r\n220 ready\r\n"},
         {"log:220-Welcome", "log:220 ready", "reply:220[220]|220-Welcome|220 ready"}},
        {"code mismatch completes with the first code",
         {"220-Welcome\r\nhello\r\n230 Hi\r\n"},
         {"log:220-Welcome", "log:hello", "log:230 Hi", "warning:mismatch",
          "reply:220[220]|220-Welcome|hello|230 Hi"}},
        {"first line without a code is logged, refused and skipped",
         {"Hello\r\n220 ok\r\n"},
         {"log:Hello", "error:invalid", "log:220 ok", "reply:220[220]|220 ok"}},
        {"a bare code is no code",
         {"220\r\n220 x\r\n"},
         {"log:220", "error:invalid", "log:220 x", "reply:220[220]|220 x"}},
        {"lines split across reads",
         {"22", "0-a\r", "\n220", " b", "\r\n"},
         {"log:220-a", "log:220 b", "reply:220[220]|220-a|220 b"}},
        {"empty lines are neither kept nor logged",
         {"\r\n211-a\r\n\r\n211 b\r\n"},
         {"log:211-a", "log:211 b", "reply:211[211]|211-a|211 b"}},
        {"inner lines with a dash or indented codes only add",
         {"214-help\r\n214-more\r\n 214 indented\r\n214 end\r\n"},
         {"log:214-help", "log:214-more", "log: 214 indented", "log:214 end",
          "reply:214[214]|214-help|214-more| 214 indented|214 end"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.chunks).events, c.events) << c.name;
    }
}

TEST(FTPReplyReaderTest, CarriageReturnHandling) {
    // The length is given because the text holds a NUL, at which a plain C string would end. The
    // first CR stands before an ordinary character and is dropped, while CR NUL stands for a CR of
    // its own, so 11 bytes become "200 ab\rc".
    const std::string bytes("200 a\rb\r\0c\n", 11);
    EXPECT_EQ(Read({bytes}).events,
              (std::vector<std::string>{"log:200 ab\rc", "reply:200[200]|200 ab\rc"}));
    // A CR at the end of one read still governs a NUL at the start of the next.
    EXPECT_EQ(Read({"200 a\r", std::string("\0b\n", 3)}).events,
              (std::vector<std::string>{"log:200 a\rb", "reply:200[200]|200 a\rb"}));
}

TEST(FTPReplyReaderTest, LongLinesAreCutAtTheBound) {
    // The bound of 10 leaves the 4 characters of "200 " and 6 of the 20 x's. The rest is discarded
    // up to the line end, and the cut line still completes its reply.
    const std::string line = "200 " + std::string(20, 'x') + "\r\n";
    EXPECT_EQ(Read({line}, 10).events,
              (std::vector<std::string>{"log:200 xxxxxx~", "reply:200[200]|200 xxxxxx"}));
}

TEST(FTPReplyReaderTest, RepliesHoldABoundedNumberOfLinesAndStillComplete) {
    FTPReplyReader reader;
    ASSERT_FALSE(reader.Feed("211-start").complete);
    // Starts at 1 for the opening line, fed just above.
    size_t logged = 1;
    size_t warnings = 0;
    // Runs well past the limit, to show that surplus lines are dropped without ending the reply
    // and that the warning comes once, not for each dropped line.
    for (size_t i = 0; i < FTPReplyReader::kMaxLines + 50; ++i) {
        const FTPReplyStep step = reader.Feed("line");
        logged += step.logLine;
        warnings += step.limitReached;
        ASSERT_FALSE(step.complete);
    }
    // The closing line is kept although the limit was reached before it, because callers read the
    // result from the last line.
    const FTPReplyStep last = reader.Feed("211 end");
    EXPECT_TRUE(last.complete);
    EXPECT_TRUE(last.logLine);
    EXPECT_EQ(warnings, 1u);
    const FTPReply reply = reader.TakeReply();
    EXPECT_EQ(reply.lines.size(), FTPReplyReader::kMaxLines);
    // The + 1 is the closing line, which was not counted. So the opening and inner lines fill all
    // places but one, and that place is held back for the end of the reply.
    EXPECT_EQ(logged + 1, FTPReplyReader::kMaxLines);
    EXPECT_EQ(reply.LastLine(), "211 end");
    // Taking the reply also returns the reader to its starting state, ready for a new first line.
    EXPECT_FALSE(reader.InReply());
}

TEST(FTPReplyReaderTest, RepliesHoldABoundedNumberOfBytes) {
    FTPReplyReader reader;
    reader.Feed("211-start");
    // 200 of these lines offer 1,600,000 bytes. Only whole lines are kept, so the expected count
    // is the integer quotient of the byte limit and 8000.
    const std::string big(8000, 'b');
    size_t kept = 0;
    for (int i = 0; i < 200; ++i) {
        kept += reader.Feed(big).logLine;
    }
    EXPECT_EQ(kept, FTPReplyReader::kMaxBytes / big.size());
    // The reply still completes with its byte allowance used up; otherwise the engine would wait
    // for an end it had already been sent.
    EXPECT_TRUE(reader.Feed("211 end").complete);
}

TEST(FTPReplyReaderTest, ResetForgetsTheReplyInProgress) {
    FTPReplyReader reader;
    reader.Feed("220-half");
    // Without this, "331 next" would close the half-read 220 reply as a mismatch and be reported
    // with code 220 and two lines.
    reader.Reset();
    const FTPReplyStep step = reader.Feed("331 next");
    ASSERT_TRUE(step.complete);
    const FTPReply reply = reader.TakeReply();
    EXPECT_EQ(reply.code, 331);
    EXPECT_EQ(reply.lines, std::vector<std::string>{"331 next"});
}

TEST(FTPLineSplitterTest, FlushEndsTheLastLineWithoutItsLineEnd) {
    FTPLineSplitter splitter(100);
    std::vector<std::string> lines;
    const auto collect = [&](std::string_view line, bool) { lines.emplace_back(line); };
    const std::string bytes = "abc\r\nde";
    // Split returns the number of lines it finished: "abc" counts, while "de" waits for its line
    // end.
    EXPECT_EQ(splitter.Split(bytes.data(), bytes.size(), collect), 1u);
    EXPECT_TRUE(splitter.Flush(collect));
    // A second flush has nothing left to hand over, so it returns false and does not call collect
    // with an empty line.
    EXPECT_FALSE(splitter.Flush(collect));
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "de"}));
    const std::string crlf = "\r\n";
    splitter.Split(crlf.data(), crlf.size(), collect);
    EXPECT_EQ(lines.back(), "");  // an empty line of length 0
}

// A code is three digits at the very start, followed by a blank or by a dash, which means that
// more lines follow. "099" is read as decimal 99: this function checks the form, not whether the
// number is a sensible reply code.
TEST(FTPReplyCodeTest, ParseReplyCode) {
    struct Case {
        const char* line;
        bool ok;
        int32_t code;
        bool more;
    } const cases[] = {
        {"220 ready", true, 220, false}, {"220-more", true, 220, true}, {"220 ", true, 220, false},
        {"220", false, 0, false},        {"22 x", false, 0, false},     {"2a0 x", false, 0, false},
        {"220x", false, 0, false},       {" 220 x", false, 0, false},   {"099 x", true, 99, false},
    };
    for (const Case& c : cases) {
        int32_t code = 0;
        bool more = false;
        ASSERT_EQ(ParseReplyCode(c.line, code, more), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(code, c.code) << c.line;
            EXPECT_EQ(more, c.more) << c.line;
        }
    }
}

// Codes from 100 to 299 give 0. Certain refusals keep their digits, read as hex: 421 becomes
// 0xE0000421, not 0xE0000000 plus 421. Everything else gives the general failure, including 331
// and 350, so a caller for which those mean progress must test the code before converting it.
TEST(FTPReplyCodeTest, ReplyCodeToError) {
    struct Case {
        int32_t code;
        uint32_t error;
    } const cases[] = {
        {100, 0},
        {150, 0},
        {226, 0},
        {299, 0},
        {99, KMQ_E_FAILED},
        {300, KMQ_E_FAILED},
        {331, KMQ_E_FAILED},
        {350, KMQ_E_FAILED},
        {421, 0xE0000421},
        {425, 0xE0000425},
        {426, 0xE0000426},
        {451, KMQ_E_FAILED},
        {500, 0xE0000500},
        {501, KMQ_E_FAILED},
        {502, 0xE0000502},
        {503, 0xE0000503},
        {504, 0xE0000504},
        {530, 0xE0000530},
        {550, 0xE0000550},
        {551, KMQ_E_FAILED},
        {553, 0xE0000553},
        {600, KMQ_E_FAILED},
        {-1, KMQ_E_FAILED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplyCodeToError(c.code), c.error) << c.code;
    }
}

// For use where the reply was not the one a step needed. ReplyCodeToError would turn 150, 200 and
// 250 into 0 and the caller would carry on as if the step had worked; here they become a failure.
// Refusals come out the same from both functions.
TEST(FTPReplyCodeTest, RefusalToErrorNeverReadsAsSuccess) {
    struct Case {
        int32_t code;
        uint32_t error;
    } const cases[] = {
        {200, KMQ_E_FAILED},  // "200 Ok." to REST: the restart was not taken
        {250, KMQ_E_FAILED},  // to RNFR: nothing was renamed
        {150, KMQ_E_FAILED},  // a preliminary reply is no answer either
        {451, KMQ_E_FAILED},  // a refusal without a code of its own
        {502, 0xE0000502},    // the resume falls back to a whole transfer
        {504, 0xE0000504},    // likewise
        {550, 0xE0000550},    // a refusal keeps its code
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RefusalToError(c.code), c.error) << c.code;
    }
}

}  // namespace
