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
// outside cannot send terminal control sequences. Other bytes (UTF-8 included) pass unchanged.
std::string escapeControlChars(std::string_view text);
// The same for every control character, TAB and line ends included, so the text stays on one line.
std::string escapeAllControlChars(std::string_view text);

}  // namespace platform
