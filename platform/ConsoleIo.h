#pragma once
// The one unbuffered output path for reports and prompts, and the escaping that keeps text from a
// server (replies, file names) from driving the terminal.

#include <string>
#include <string_view>

namespace platform {

enum class ConsoleStream { Out, Err };

// Writes all bytes with write(2), retrying on EINTR and short writes. False on failure.
bool writeConsole(ConsoleStream stream, std::string_view text);

// Escapes control characters other than TAB, CR and LF (and DEL) as "\xNN", so that text from
// outside cannot send terminal control sequences. C1 controls count too: U+0080 to U+009F in
// UTF-8 (each byte escaped), and bytes 0x80 to 0x9F that are no part of a well-formed UTF-8
// character. Other bytes (UTF-8 included) pass unchanged.
std::string escapeControlChars(std::string_view text);
// The same for every control character, TAB and line ends included, so the text stays on one line.
std::string escapeAllControlChars(std::string_view text);
// The same but for TAB: a line of a log or a trace stays one line.
std::string escapeControlCharsOnOneLine(std::string_view text);
// The same but for TAB and LF: text of several lines whose line ends are LF, where a lone CR
// would let what follows it write over its line.
std::string escapeControlCharsButLineFeeds(std::string_view text);

}  // namespace platform
