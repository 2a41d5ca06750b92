/*
 * Drives the console prompts and line input with scripted keys and compares the result and the
 * exact bytes written, then checks the printf forms on the real descriptors. ScriptedKeys hands
 * out one key code per read and CaptureSink collects the output, so the table tests need no
 * terminal. Keys must be read between beginPrompt and endPrompt: readKey checks this on each read,
 * and the table tests check that the calls balance. FdCapture serves the tests without a sink by
 * pointing a standard descriptor at a temporary file, which is read back with finish.
 */
#include "YUtils/Console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using platform::kKeyEndOfInput;

class ScriptedKeys final : public platform::KeySource {
  public:
    explicit ScriptedKeys(std::vector<int> keys) : keys_(std::move(keys)) {}

    void beginPrompt() override { ++depth_; }
    void endPrompt() override { --depth_; }
    int readKey() override {
        EXPECT_GT(depth_, 0) << "key read outside a prompt";
        if (next_ < keys_.size()) {
            return keys_[next_++];
        }
        // Once the script is used up, further reads report end of input and are counted, so a test
        // can tell whether the code stopped at the first one or asked again.
        ++readsAfterEnd_;
        return kKeyEndOfInput;
    }

    bool allConsumed() const { return next_ == keys_.size(); }
    int depth() const { return depth_; }
    int readsAfterEnd() const { return readsAfterEnd_; }

  private:
    std::vector<int> keys_;
    std::size_t next_ = 0;
    int depth_ = 0;
    int readsAfterEnd_ = 0;
};

class CaptureSink final : public ConsoleSink {
  public:
    bool Write(std::string_view text) override {
        text_.append(text);
        return true;
    }
    std::string text_;
};

// Keys typed as text, plus the console's codes.
std::vector<int> typed(std::string_view text) {
    std::vector<int> keys;
    for (const char c : text) {
        // The cast keeps bytes above 0x7F positive: 0xC3 becomes 195, where a signed char would
        // give -61.
        keys.push_back(static_cast<unsigned char>(c));
    }
    return keys;
}

// Joins key lists so that a row can mix typed text with codes. A braced list cannot be an operand
// of +, which is why the rows spell out std::vector<int>.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr int kEsc = 27;
constexpr int kCtrlC = 3;
constexpr int kBs = 8;
// Enter arrives as a carriage return, while the expected outputs end in a plain newline.
constexpr int kEnter = 13;
// 224 and 0 each start a two-key sequence whose second code must not be taken for a key of its
// own. A typed byte 0xE0 has the same value as 224, so the rows mark it with kKeyTypedByte.
constexpr int kExt = 224;
constexpr int kFn = 0;

// The result is the choice as spelled in choices, or 27 or 3 on a cancel. Typing N against "yn"
// returns 'n', while the echo keeps the typed N.
struct ChoiceCase {
    const char* name;
    std::string prompt;
    std::string choices;
    std::vector<int> keys;
    int result;
    std::string output;
};

TEST(ConsolePromptChoice, KeyScripts) {
    const std::string longPrompt(20000, 'p');
    // After a wrong key the prompt is repeated right behind the echo, and the next answer gets a
    // newline in front. So the keys x and y write a newline, "Q? x", "Q? ", a newline, "y" and a
    // newline.
    const std::vector<ChoiceCase> cases = {
        {"lower key answers upper choice", "Q? ", "YN", typed("y"), 'Y', "\nQ? y\n"},
        {"choice spelled as in choices", "Q? ", "yn", typed("N"), 'n', "\nQ? N\n"},
        {"first matching choice in order", "Q? ", "YANORC", typed("o"), 'O', "\nQ? o\n"},
        {"no match echoes, prompts again", "Q? ", "YN", typed("xy"), 'Y', "\nQ? xQ? \ny\n"},
        {"Esc cancels", "Q? ", "YN", {kEsc}, kEsc, "\nQ? \n"},
        {"Ctrl-C returns 3", "Q? ", "YN", {kCtrlC}, kCtrlC, "\nQ? \n"},
        {"end of input cancels", "Q? ", "YN", {}, kEsc, "\nQ? \n"},
        {"end of input after a wrong key", "Q? ", "YN", typed("x"), kEsc, "\nQ? xQ? \n\n"},
        // Up is 224 72 ('H') and Delete 224 83 ('S'): neither may answer a choice.
        {"arrow key is no answer", "Q? ", "HN", std::vector<int>{kExt, 72} + typed("n"), 'N',
         "\nQ? n\n"},
        {"delete key is no answer", "Q? ", "ASBN", std::vector<int>{kExt, 83} + typed("b"), 'B',
         "\nQ? b\n"},
        {"function key is no answer", "Q? ", ";Y", std::vector<int>{kFn, 59} + typed("y"), 'Y',
         "\nQ? y\n"},
        {"end of input inside an extended key", "Q? ", "YN", {kExt}, kEsc, "\nQ? \n"},
        {"typed 0xE0 byte is an ordinary key", "Q? ", "YN",
         std::vector<int>{platform::kKeyTypedByte | 0xE0} + typed("n"), 'N', "\nQ? \xE0Q? \nn\n"},
        {"control characters of the prompt escaped", "Replace \x1b[2Jf\x07?\n> ", "YN", typed("qy"),
         'Y', "\nReplace \\x1B[2Jf\\x07?\n> qReplace \\x1B[2Jf\\x07?\n> \ny\n"},
        {"long prompt written whole", longPrompt, "YN", {kEsc}, kEsc, "\n" + longPrompt + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKeys keys(c.keys);
        CaptureSink out;
        EXPECT_EQ(ConsolePromptChoice(c.prompt, c.choices, &keys, &out), c.result);
        EXPECT_EQ(out.text_, c.output);
        // Unread keys would mean that the prompt returned too early.
        EXPECT_TRUE(keys.allConsumed());
        // End of input must be taken as final; a second read after it fails the row.
        EXPECT_LE(keys.readsAfterEnd(), 1);
        // A depth of 0 shows that beginPrompt was paired with endPrompt on this way out, cancels
        // included.
        EXPECT_EQ(keys.depth(), 0);
    }
}

TEST(ConsolePromptChoice, WithTextWritesTextFirst) {
    ScriptedKeys keys(typed("n"));
    CaptureSink out;
    EXPECT_EQ(
        ConsolePromptChoiceWithText("Delete \x1b]0;x\x07?", "[Y]es, [N]o? ", "YN", &keys, &out),
        'N');
    // The text stands on its own line before the prompt, and its control characters are escaped
    // like those of a prompt.
    EXPECT_EQ(out.text_, "\nDelete \\x1B]0;x\\x07?\n[Y]es, [N]o? n\n");
}

// The mask matters only when masked is set, and a mask of 0 then hides even the number of
// characters. The line is checked for cancelled input too, where it holds what was typed so far.
struct LineCase {
    const char* name;
    std::string prompt;
    bool masked;
    char mask;
    bool allowEmpty;
    std::vector<int> keys;
    bool result;
    std::string line;
    std::string output;
};

TEST(ConsoleReadLine, KeyScripts) {
    const std::string P = "P: ";
    // Erasing one character writes backspace, blank, backspace. Typing abc with a mask shows three
    // stars, and the erase follows them in the output because the sink keeps bytes and does not
    // act on them. A function key puts two bytes in the line, NUL and its code: 0 and 59 after "a"
    // give three bytes and three masks, but the plain echo leaves out the NUL.
    const std::vector<LineCase> cases = {
        {"echoed input", P, false, 0, false, typed("ab") + std::vector<int>{kEnter}, true, "ab",
         "P: ab\n"},
        {"masked with backspace", P, true, '*', false, typed("abc") + std::vector<int>{kBs, kEnter},
         true, "ab", "P: ***\b \b\n"},
        {"mask 0 echoes nothing, not even the erase", P, true, '\0', false,
         typed("ab") + std::vector<int>{kBs, kEnter}, true, "a", "P: \n"},
        {"echoed backspace", P, false, 0, false, typed("ab") + std::vector<int>{kBs, kEnter}, true,
         "a", "P: ab\b \b\n"},
        {"backspace on empty writes nothing", P, false, 0, false,
         std::vector<int>{kBs} + typed("a") + std::vector<int>{kEnter}, true, "a", "P: a\n"},
        {"empty refused: prompt again", P, false, 0, false,
         std::vector<int>{kEnter} + typed("a") + std::vector<int>{kEnter}, true, "a",
         "P: \nP: a\n"},
        {"empty allowed", P, true, '*', true, {kEnter}, true, "", "P: \n"},
        {"arrow key changes nothing", P, false, 0, false,
         typed("a") + std::vector<int>{kExt, 75} + typed("b") + std::vector<int>{kEnter}, true,
         "ab", "P: ab\n"},
        {"function key adds NUL and its code", P, false, 0, false,
         typed("a") + std::vector<int>{kFn, 59, kEnter}, true, std::string("a\0;", 3), "P: a;\n"},
        {"function key masked", P, true, '*', false, typed("a") + std::vector<int>{kFn, 59, kEnter},
         true, std::string("a\0;", 3), "P: ***\n"},
        {"Esc cancels, typed text stays", P, false, 0, false, typed("ab") + std::vector<int>{kEsc},
         false, "ab", "P: ab\n"},
        {"Ctrl-C cancels", P, true, '*', false, typed("ab") + std::vector<int>{kCtrlC}, false, "ab",
         "P: **\n"},
        {"end of input cancels", P, false, 0, false, typed("ab"), false, "ab", "P: ab\n"},
        {"end of input cancels an empty refused line",
         P,
         false,
         0,
         false,
         {kEnter},
         false,
         "",
         "P: \nP: \n"},
        {"end of input inside an extended key", P, false, 0, false,
         typed("a") + std::vector<int>{kExt}, false, "a", "P: a\n"},
        {"no prompt", "", false, 0, true, typed("a") + std::vector<int>{kEnter}, true, "a", "a\n"},
        {"prompt control characters escaped",
         "User \x1b[8m: ",
         false,
         0,
         true,
         {kEnter},
         true,
         "",
         "User \\x1B[8m: \n"},
        // A UTF-8 character is one character: one mask, one backspace.
        {"masked UTF-8 character erased whole", P, true, '*', false,
         typed("a\xC3\xA9") + std::vector<int>{kBs, kEnter}, true, "a", "P: **\b \b\n"},
        {"echoed UTF-8 character erased whole", P, false, 0, true,
         typed("\xE2\x82\xAC") + std::vector<int>{kBs, kEnter}, true, "", "P: \xE2\x82\xAC\b \b\n"},
        {"typed 0xE0 lead byte kept", P, true, '*', false,
         std::vector<int>{platform::kKeyTypedByte | 0xE0, 0xA4, 0xB9, kEnter}, true, "\xE0\xA4\xB9",
         "P: *\n"},
        {"stray continuation byte is its own character", P, true, '*', false,
         typed("\xA9\xA9") + std::vector<int>{kBs, kEnter}, true, "\xA9", "P: **\b \b\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKeys keys(c.keys);
        CaptureSink out;
        // The old content must vanish: a function that appended to the line, or left it alone on a
        // cancel, would fail here.
        std::string line = "previous";
        EXPECT_EQ(ConsoleReadLine(c.prompt, line, c.masked, c.mask, c.allowEmpty, &keys, &out),
                  c.result);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(out.text_, c.output);
        EXPECT_TRUE(keys.allConsumed());
        EXPECT_LE(keys.readsAfterEnd(), 1);
        EXPECT_EQ(keys.depth(), 0);
    }
}

// The line grows to 3000 characters before one backspace, so an error in moving the typed text to
// larger storage would show in the comparison.
TEST(ConsoleReadLine, LongMaskedLineSurvivesGrowth) {
    std::string typedText;
    for (int i = 0; i < 3000; ++i) {
        typedText += static_cast<char>('a' + i % 26);
    }
    ScriptedKeys keys(typed(typedText) + std::vector<int>{kBs, kEnter});
    CaptureSink out;
    std::string line;
    ASSERT_TRUE(ConsoleReadLine("", line, true, '*', false, &keys, &out));
    EXPECT_EQ(line, typedText.substr(0, typedText.size() - 1));
    // The output keeps all 3000 masks, followed by a single erase, while the line ends with 2999
    // characters.
    EXPECT_EQ(out.text_, std::string(typedText.size(), '*') + "\b \b\n");
}

// Sends one standard descriptor into a temporary file while alive.
class FdCapture {
  public:
    explicit FdCapture(int fd) : fd_(fd), file_(std::tmpfile()), saved_(::dup(fd)) {
        // Pending stdio output is flushed first, so text printed earlier goes to the real
        // descriptor and not into the capture.
        std::fflush(nullptr);
        ::dup2(::fileno(file_), fd_);
    }
    ~FdCapture() {
        // Does nothing if finish has already put the descriptor back; otherwise a test that ends
        // early would leave it redirected.
        restore();
        std::fclose(file_);
    }
    std::string finish() {
        // Nothing is flushed here, so the printing code must have brought its output to the
        // descriptor itself. Text still held in a stdio buffer would be missing from the capture.
        restore();
        std::string text;
        // The duplicated descriptor shares its file offset with file_, so the position stands
        // behind the written text and must go back to the start.
        std::rewind(file_);
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) {
            text.append(buf, n);
        }
        return text;
    }

  private:
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, fd_);
            ::close(saved_);
            // Marks the saved descriptor as used up, so a second call cannot close a number that
            // may since belong to another file.
            saved_ = -1;
        }
    }
    int fd_;
    std::FILE* file_;
    int saved_;
};

TEST(ConsolePrintf, FormatsWithoutLengthLimit) {
    const std::string name(20000, 'n');
    FdCapture capture(STDOUT_FILENO);
    const int n = ConsolePrintf("Overwrite %s (%d)", name.c_str(), 7);
    // The capture ends before the checks, because their failure messages go to standard output
    // too.
    const std::string written = capture.finish();
    // The fixed parts add 14: "Overwrite " has 10 characters, " (" has 2, and "7" and ")" have 1
    // each.
    EXPECT_EQ(n, static_cast<int>(name.size()) + 14);
    EXPECT_EQ(written, "Overwrite " + name + " (7)");
}

TEST(ConsolePrintf, WritesUpToFirstNulButCountsAll) {
    FdCapture capture(STDOUT_FILENO);
    // The %c inserts a NUL, so the formatted text is a, NUL, b: three characters counted, one
    // written.
    const int n = ConsolePrintf("a%cb", 0);
    EXPECT_EQ(capture.finish(), "a");
    EXPECT_EQ(n, 3);
}

TEST(ConsolePrintf, ErrorFormsWriteToStandardError) {
    FdCapture capture(STDERR_FILENO);
    const int n = ConsoleErrorPrintf("e%d;", 1);
    // This form returns a success flag, where ConsoleErrorPrintf returns the character count.
    const bool ok = ConsoleErrorWrite("w%s", "2");
    EXPECT_EQ(capture.finish(), "e1;w2");
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(ok);
}

TEST(ConsolePrintf, PromptsAndPrintfShareOneOrderedPath) {
    ScriptedKeys keys(typed("y"));
    FdCapture capture(STDOUT_FILENO);
    ConsolePrintf("report\n");
    // With no sink given, the prompt goes to standard output. If it and ConsolePrintf buffered
    // separately, the pieces could arrive out of order.
    const int answer = ConsolePromptChoice("Q? ", "YN", &keys);
    ConsolePrintf("after\n");
    EXPECT_EQ(capture.finish(), "report\n\nQ? y\nafter\n");
    EXPECT_EQ(answer, 'Y');
}

}  // namespace
