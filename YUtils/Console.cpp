#include "YUtils/Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/ConsoleIo.h"

namespace {

class StreamSink final : public ConsoleSink {
  public:
    explicit StreamSink(platform::ConsoleStream stream) : stream_(stream) {}
    bool Write(std::string_view text) override { return platform::writeConsole(stream_, text); }

  private:
    platform::ConsoleStream stream_;
};

unsigned char g_consoleFlag = 0;

constexpr std::size_t kLineReserve = 64;

// Formats into a string sized to fit; negative for a bad format.
int formatText(std::string& text, const char* format, va_list args) {
    va_list sizing;
    va_copy(sizing, args);
    const int n = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (n < 0) {
        return n;
    }
    text.resize(static_cast<std::size_t>(n));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return n;
}

// Writes what a C string write would: the text up to its first NUL.
bool writeUpToNul(ConsoleSink& out, std::string_view text) {
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    return text.empty() || out.Write(text);
}

bool writeKey(ConsoleSink& out, int key) {
    const char c = static_cast<char>(key & 0xFF);
    return writeUpToNul(out, std::string_view(&c, 1));
}

unsigned char asciiUpper(int key) {
    const auto c = static_cast<unsigned char>(key & 0xFF);
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool isExtendedPrefix(int key) {
    return key == platform::kKeyExtendedPrefix || key == platform::kKeyFunctionPrefix;
}

void wipe(char* data, std::size_t size) {
    if (size > 0) {
        explicit_bzero(data, size);
    }
}

void wipeAndClear(std::string& s) {
    wipe(s.data(), s.size());
    s.clear();
}

// Appends one byte; when the string must grow, the old buffer is wiped before it is freed.
void appendWiping(std::string& s, char c) {
    if (s.size() == s.capacity()) {
        std::string bigger;
        bigger.reserve(s.capacity() * 2 + kLineReserve);
        bigger.append(s);
        wipe(s.data(), s.size());
        s.swap(bigger);
    }
    s.push_back(c);
}

// UTF-8 sequence length announced by a lead byte; 0 for anything else.
std::size_t utf8SequenceLength(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) {
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        return 4;
    }
    return 0;
}

bool isUtf8Continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

struct LastCharacter {
    std::size_t length = 0;  // bytes of the last character (complete or still being typed)
    bool open = false;       // its lead byte expects more bytes
};

// The last character of the line: a UTF-8 sequence counts as one, a stray byte as one.
LastCharacter lastCharacter(std::string_view s) {
    if (s.empty()) {
        return {};
    }
    std::size_t trailing = 0;
    while (trailing < 3 && trailing < s.size() &&
           isUtf8Continuation(static_cast<unsigned char>(s[s.size() - 1 - trailing]))) {
        ++trailing;
    }
    if (trailing < s.size()) {
        const std::size_t expected =
            utf8SequenceLength(static_cast<unsigned char>(s[s.size() - 1 - trailing]));
        if (expected >= trailing + 1) {
            return {trailing + 1, expected > trailing + 1};
        }
    }
    return {1, false};
}

class ReadLineRun {
  public:
    ReadLineRun(std::string_view prompt, std::string& line, bool masked, char mask, bool allowEmpty,
                platform::KeySource& keys, ConsoleSink& out)
        : prompt_(platform::escapeControlChars(prompt)),
          line_(line),
          masked_(masked),
          mask_(mask),
          allowEmpty_(allowEmpty),
          keys_(keys),
          out_(out) {}

    bool run() {
        wipeAndClear(line_);
        line_.reserve(kLineReserve);
        platform::PromptInputScope scope(keys_);
        writeUpToNul(out_, prompt_);
        for (;;) {
            const int key = keys_.readKey();
            if (key == platform::kKeyEndOfInput || key == platform::kKeyEsc ||
                key == platform::kKeyCtrlC) {
                out_.Write("\n");
                return false;
            }
            if (key == platform::kKeyEnter) {
                if (!allowEmpty_ && line_.empty()) {
                    out_.Write("\n");
                    writeUpToNul(out_, prompt_);
                    continue;
                }
                out_.Write("\n");
                return true;
            }
            if (key == platform::kKeyExtendedPrefix) {
                // Arrows and the like do not edit the line.
                if (keys_.readKey() == platform::kKeyEndOfInput) {
                    out_.Write("\n");
                    return false;
                }
                continue;
            }
            if (key == platform::kKeyBackspace) {
                eraseLastCharacter();
                continue;
            }
            append(key);
        }
    }

  private:
    bool echoes() const { return !masked_ || mask_ != '\0'; }

    void eraseLastCharacter() {
        const std::size_t n = lastCharacter(line_).length;
        if (n == 0) {
            return;
        }
        wipe(line_.data() + line_.size() - n, n);
        line_.resize(line_.size() - n);
        if (echoes()) {
            out_.Write("\b \b");
        }
    }

    // Any other code, a function-key prefix 0 included, is a character of the line.
    void append(int key) {
        const char c = static_cast<char>(key & 0xFF);
        const LastCharacter last = lastCharacter(line_);
        const bool continues = last.open && isUtf8Continuation(static_cast<unsigned char>(c));
        appendWiping(line_, c);
        if (!masked_) {
            writeKey(out_, key);
        } else if (mask_ != '\0' && !continues) {
            writeKey(out_, static_cast<unsigned char>(mask_));
        }
    }

    const std::string prompt_;
    std::string& line_;
    const bool masked_;
    const char mask_;
    const bool allowEmpty_;
    platform::KeySource& keys_;
    ConsoleSink& out_;
};

int promptChoice(std::string_view prompt, std::string_view choices, platform::KeySource& keys,
                 ConsoleSink& out) {
    const std::string shown = platform::escapeControlChars(prompt);
    platform::PromptInputScope scope(keys);
    out.Write("\n");
    writeUpToNul(out, shown);
    for (;;) {
        int key = keys.readKey();
        if (isExtendedPrefix(key)) {
            // An arrow or function key is no answer, even when its second code is a choice letter.
            key = keys.readKey();
            if (key != platform::kKeyEndOfInput) {
                continue;
            }
        }
        if (key == platform::kKeyEndOfInput) {
            key = platform::kKeyEsc;
        }
        if (key == platform::kKeyEsc || key == platform::kKeyCtrlC) {
            out.Write("\n");
            return key;
        }
        writeKey(out, key);
        for (const char choice : choices) {
            if (asciiUpper(key) == asciiUpper(static_cast<unsigned char>(choice))) {
                out.Write("\n");
                return static_cast<unsigned char>(choice);
            }
        }
        writeUpToNul(out, shown);
        out.Write("\n");
    }
}

}  // namespace

ConsoleSink& ConsoleStandardOutput() {
    static StreamSink sink(platform::ConsoleStream::Out);
    return sink;
}

ConsoleSink& ConsoleNoOutput() {
    class NoSink final : public ConsoleSink {
      public:
        bool Write(std::string_view) override { return true; }
    };
    static NoSink sink;
    return sink;
}

int ConsolePrintf(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    const int n = formatText(text, format, args);
    va_end(args);
    if (n >= 0) {
        writeUpToNul(ConsoleStandardOutput(), text);
    }
    return n;
}

int ConsoleErrorPrintf(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    const int n = formatText(text, format, args);
    va_end(args);
    if (n >= 0) {
        StreamSink err(platform::ConsoleStream::Err);
        writeUpToNul(err, text);
    }
    return n;
}

bool ConsoleErrorWrite(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    const int n = formatText(text, format, args);
    va_end(args);
    if (n < 0) {
        return false;
    }
    StreamSink err(platform::ConsoleStream::Err);
    return writeUpToNul(err, text);
}

int ConsolePromptChoice(std::string_view prompt, std::string_view choices,
                        platform::KeySource* keys, ConsoleSink* out) {
    return promptChoice(prompt, choices, keys != nullptr ? *keys : platform::consoleKeySource(),
                        out != nullptr ? *out : ConsoleStandardOutput());
}

int ConsolePromptChoiceWithText(std::string_view text, std::string_view prompt,
                                std::string_view choices, platform::KeySource* keys,
                                ConsoleSink* out) {
    ConsoleSink& sink = out != nullptr ? *out : ConsoleStandardOutput();
    sink.Write("\n");
    writeUpToNul(sink, platform::escapeControlChars(text));
    return ConsolePromptChoice(prompt, choices, keys, &sink);
}

bool ConsoleReadLine(std::string_view prompt, std::string& line, bool masked, char mask,
                     bool allowEmpty, platform::KeySource* keys, ConsoleSink* out) {
    ReadLineRun run(prompt, line, masked, mask, allowEmpty,
                    keys != nullptr ? *keys : platform::consoleKeySource(),
                    out != nullptr ? *out : ConsoleStandardOutput());
    return run.run();
}

void ConsoleSetFlag(unsigned char flag) {
    g_consoleFlag = flag;
}
