#pragma once
// Console primitives: formatted writing to standard output and standard error, a single-key choice
// prompt and a line input that echoes or masks what is typed. Everything goes out through the one
// unbuffered console path, so it keeps its order with the reports.

#include <string>
#include <string_view>

#include "platform/KeySource.h"

// Where the prompts write; the default is the process's standard output.
class ConsoleSink {
  public:
    virtual ~ConsoleSink() = default;
    virtual bool Write(std::string_view text) = 0;
};

ConsoleSink& ConsoleStandardOutput();
// A sink that writes nothing, for questions that nobody is there to read.
ConsoleSink& ConsoleNoOutput();

// printf-style writes; the text goes out up to its first NUL. The result is the number of
// characters formatted (negative for a bad format, when nothing is written).
int ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ConsoleErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As ConsoleErrorPrintf, answering whether the write succeeded.
bool ConsoleErrorWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a line break and the prompt, then reads keys until one matches a choice letter (either
// case). Returns that letter as the choice string spells it, 27 for Esc (or end of input) or 3 for
// Ctrl-C. The prompt's control characters are shown escaped, since it may hold a server's file
// names.
int ConsolePromptChoice(std::string_view prompt, std::string_view choices,
                        platform::KeySource* keys = nullptr, ConsoleSink* out = nullptr);

// As ConsolePromptChoice, after writing a line break and the text.
int ConsolePromptChoiceWithText(std::string_view text, std::string_view prompt,
                                std::string_view choices, platform::KeySource* keys = nullptr,
                                ConsoleSink* out = nullptr);

// Reads one line into `line` (emptied first): true when ended with Enter, false when cancelled with
// Esc, Ctrl-C or end of input (what was typed stays). Typed characters are echoed, or shown as
// `mask` when `masked` (not at all when `mask` is 0). An empty prompt writes nothing. When
// `allowEmpty` is false, Enter on an empty line writes the prompt again and reads on. Memory that
// held the line and was given up is wiped, as the line may be a password.
bool ConsoleReadLine(std::string_view prompt, std::string& line, bool masked, char mask,
                     bool allowEmpty, platform::KeySource* keys = nullptr,
                     ConsoleSink* out = nullptr);

// Stores a library option byte.
void ConsoleSetFlag(unsigned char flag);
