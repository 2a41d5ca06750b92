/*
 * Three independent transformations that work one char at a time, without regard to locale.
 * DecodeEscapes and EscapeAmpersands build a new string; ReplaceChar edits the caller's in place.
 */
#include "YUtils/TextHelpers.h"

namespace {

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

}  // namespace

std::string DecodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i++];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i == text.size()) {
            break;
        }
        char next = text[i];
        // The first digit is not consumed yet, so the loop reads it with the others. It stops
        // after three: \1012 gives 'A' (octal 101 is 65) followed by a plain '2'.
        if (IsOctalDigit(next)) {
            unsigned value = 0;
            for (int digits = 0; digits < 3 && i < text.size() && IsOctalDigit(text[i]); ++digits) {
                value = value * 8 + static_cast<unsigned>(text[i++] - '0');
            }
            // \777 is 511 and becomes 255; \0 puts a zero byte inside the string.
            out.push_back(static_cast<char>(value & 0xFFu));
            continue;
        }
        ++i;
        switch (next) {
            case 'b':
                out.push_back('\b');
                break;
            case 'e':
                out.push_back('\x1b');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            default:
                // Covers the escaped backslash, and also \8 and \9, which are not octal digits.
                out.push_back(next);
                break;
        }
    }
    return out;
}

std::string EscapeAmpersands(std::string_view text) {
    std::string out;
    // Only a first size; each doubled "&" makes the result longer, as "a&b" becomes "a&&b".
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '&') {
            out.push_back('&');
        }
    }
    return out;
}

void ReplaceChar(std::string& text, char from, char to) {
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
}
