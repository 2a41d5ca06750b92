/*
 * Compares, searches, trims and reads numbers from text by bytes, without using the locale. The
 * equality, prefix and substring tests all come down to CompareTextNoCase, so they agree on what
 * counts as the same letter.
 */
#include "YUtils/AsciiText.h"

#include <limits>

int CompareTextNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, so bytes from 0x80 up sort after ASCII even where char is signed. Folding goes
        // to upper case, which puts '_' (0x5F) after every letter.
        const auto ca = static_cast<unsigned char>(FoldAscii(a[i]));
        const auto cb = static_cast<unsigned char>(FoldAscii(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareTextNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.empty()) {
        return true;
    }
    // Adding on the left avoids text.size() - part.size(), which would wrap when the part is
    // longer.
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (EqualsNoCase(text.substr(i, part.size()), part)) {
            return true;
        }
    }
    return false;
}

std::string_view TrimAsciiSpace(std::string_view text) {
    while (!text.empty() && IsAsciiSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsAsciiSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

int32_t LeadingInt(std::string_view text) {
    size_t p = 0;
    while (p < text.size() && IsAsciiSpace(text[p])) {
        ++p;
    }
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{1} << 31;
    while (p < text.size() && (text[p] >= '0' && text[p] <= '9')) {
        // Digits past the limit are skipped but still consumed, so `value` stays below 10 * 2^31 +
        // 10 and cannot overflow. "-2147483648" reaches the limit exactly and comes out unclamped.
        if (value <= kLimit) {
            value = value * 10 + (text[p] - '0');
        }
        ++p;
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}
