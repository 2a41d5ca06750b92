#pragma once
// Text forms shared by the test drivers: result codes and server text in their output lines.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/ConsoleIo.h"

namespace driver {

// "0x" and eight upper-case hexadecimal digits.
inline std::string Code(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, code);
    return text;
}

// Server text with every control character (line ends included) shown as \xNN, so one event
// stays on one output line.
inline std::string Printable(std::string_view text) {
    return platform::escapeAllControlChars(text);
}

}  // namespace driver
