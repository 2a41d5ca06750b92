#pragma once
// Turns any result code into a line of text: the program's table text for its own codes, the
// system's text for system and socket error numbers, and fixed fallbacks where neither has one.

#include <cstdint>
#include <optional>
#include <string>

void FormatErrorText(uint32_t code, std::string& out);

// A result code as a message shows it: "0x" and eight hex digits, never a negative number.
std::string ResultCodeHex(uint32_t code);

// The same with the system's texts taken from the given lookup (nullopt: no text), so that the
// fallbacks for numbers the system cannot describe can be exercised.
using SystemTextLookup = std::optional<std::string> (*)(uint32_t code);
void FormatErrorText(uint32_t code, std::string& out, SystemTextLookup systemText);
