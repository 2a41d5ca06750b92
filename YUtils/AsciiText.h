#pragma once
// Case-insensitive text helpers. They fold the ASCII letters only, as every case-insensitive
// compare of names, options and keywords does here: bytes of UTF-8 text stay as they are.

#include <cstdint>
#include <string_view>

// A-Z for a-z; other bytes unchanged.
inline char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// a-z for A-Z; other bytes unchanged.
inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// What isspace() answers in the C locale.
inline bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text without the white space (IsAsciiSpace) at both ends.
std::string_view TrimAsciiSpace(std::string_view text);

// Negative, 0 or positive, byte order after folding A-Z.
int CompareTextNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool ContainsNoCase(std::string_view text, std::string_view part);

// The leading number of a text, as a C conversion (atoi) reads it: white space, sign, digits; 0
// when there are none; clamped to the 32-bit range.
int32_t LeadingInt(std::string_view text);
