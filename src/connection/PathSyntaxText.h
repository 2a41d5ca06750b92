#pragma once
// Small text helpers shared by the path rules: comparisons that fold the ASCII letters only, as
// every case-insensitive compare of names does here.

#include <string_view>

inline char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Negative, 0 or positive, byte order after folding A-Z.
int CompareTextNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool ContainsNoCase(std::string_view text, std::string_view part);
