/*
 * Bounded decimal scans from a position in a text; both work on a copy of pos, so a failed scan
 * leaves pos and value untouched.
 */
#include "src/connection/ftp/FTPNumberScan.h"

#include "src/util/HeapString.h"

bool ScanDigits(std::string_view text, size_t& pos, uint64_t maxValue, uint64_t& value) {
    size_t at = pos;
    uint64_t result = 0;
    while (at < text.size() && IsDigit(text[at])) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // Checked before multiplying, so the result cannot wrap; the first test keeps maxValue -
        // digit from underflowing. With maxValue 255 and result 25, digit 5 passes (250 / 10 = 25)
        // and 6 fails (249 / 10 = 24).
        if (digit > maxValue || result > (maxValue - digit) / 10) {
            return false;
        }
        result = result * 10 + digit;
        ++at;
    }
    if (at == pos) {
        return false;
    }
    pos = at;
    value = result;
    return true;
}

bool ScanSignedDecimal(std::string_view text, size_t& pos, uint64_t maxMagnitude, int64_t& value) {
    size_t at = pos;
    SkipSpace(text, at);
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    uint64_t magnitude = 0;
    // The INT64_MAX cap keeps the cast and negation below from overflowing.
    if (maxMagnitude > static_cast<uint64_t>(INT64_MAX) ||
        !ScanDigits(text, at, maxMagnitude, magnitude)) {
        return false;
    }
    pos = at;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

void SkipSpace(std::string_view text, size_t& pos) {
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
}
