/*
 * Reads numbers, separators and words from a text held in memory, moving one shared position
 * forward. Callers chain the reads in the order of the stored format and stop at the first that
 * fails. Each read works on a copy of the position or restores it, so after a failure Rest still
 * begins at the item that did not match. LeadingHex32 stands apart and keeps no position.
 */
#include "src/util/profile/ProfileTextScanner.h"

#include <limits>

#include "platform/HexDigit.h"
namespace {

// Compares characters directly, so the result does not depend on the locale and negative char
// values need no cast.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

void ProfileTextScanner::SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) {
        ++pos_;
    }
}

bool ProfileTextScanner::ReadMagnitude(bool& negative, uint64_t& magnitude, uint64_t maxMagnitude) {
    // Works on a copy; pos_ moves only once a number has been accepted. The two output parameters
    // are overwritten even on failure.
    size_t p = pos_;
    while (p < text_.size() && IsSpace(text_[p])) {
        ++p;
    }
    negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
        negative = text_[p] == '-';
        ++p;
    }
    size_t digitsStart = p;
    magnitude = 0;
    while (p < text_.size() && IsDigit(text_[p])) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(text_[p] - '0');
        // Checking after each digit keeps the product in range: the callers' limits are below
        // 2^33, so ten times an accepted magnitude plus 9 fits easily in 64 bits.
        if (magnitude > maxMagnitude) {
            return false;
        }
        ++p;
    }
    if (p == digitsStart) {
        return false;
    }
    pos_ = p;
    return true;
}

bool ProfileTextScanner::ReadInt(int32_t& out) {
    bool negative = false;
    uint64_t magnitude = 0;
    size_t start = pos_;
    // The limit is 2^31, not 2^31 - 1, because "-2147483648" is a valid number.
    if (!ReadMagnitude(negative, magnitude, uint64_t{1} << 31)) {
        return false;
    }
    // "2147483648" without a minus passes that limit but does not fit. ReadMagnitude has already
    // moved on, so the position is put back.
    if (!negative && magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        pos_ = start;
        return false;
    }
    // Negates in 64 bits, since 2^31 itself cannot be held in an int32_t.
    out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                   : static_cast<int32_t>(magnitude);
    return true;
}

bool ProfileTextScanner::ReadUInt(uint32_t& out) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ReadMagnitude(negative, magnitude, std::numeric_limits<uint32_t>::max())) {
        return false;
    }
    uint32_t value = static_cast<uint32_t>(magnitude);
    // "-1" gives 0xFFFFFFFF.
    out = negative ? static_cast<uint32_t>(0u - value) : value;
    return true;
}

bool ProfileTextScanner::Expect(char c) {
    // Skips no white space: "1, 2" reads as two numbers, but "1 ,2" stops at the blank before the
    // comma.
    if (pos_ < text_.size() && text_[pos_] == c) {
        ++pos_;
        return true;
    }
    return false;
}

bool ProfileTextScanner::ReadWord(std::string& out, size_t maxLength) {
    size_t p = pos_;
    while (p < text_.size() && IsSpace(text_[p])) {
        ++p;
    }
    size_t start = p;
    // A word longer than maxLength is split; its rest stays for the next read.
    while (p < text_.size() && p - start < maxLength && !IsSpace(text_[p])) {
        ++p;
    }
    if (p == start) {
        return false;
    }
    out.assign(text_.substr(start, p - start));
    pos_ = p;
    return true;
}

uint32_t LeadingHex32(std::string_view text) {
    size_t p = 0;
    while (p < text.size() && IsSpace(text[p])) {
        ++p;
    }
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    // "0x" counts as a prefix only when a hex digit follows; otherwise the "0" is the number.
    if (p + 2 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        platform::HexDigitValue(text[p + 2]) >= 0) {
        p += 2;
    }
    uint64_t value = 0;
    for (; p < text.size() && platform::HexDigitValue(text[p]) >= 0; ++p) {
        // Once the value exceeds 32 bits it stops growing, so a long run of digits cannot wrap
        // around to a small number.
        if (value <= std::numeric_limits<uint32_t>::max()) {
            value = value * 16 + static_cast<uint64_t>(platform::HexDigitValue(text[p]));
        }
    }
    // Saturation comes before the sign: "-100000000" also gives 0xFFFFFFFF.
    if (value > std::numeric_limits<uint32_t>::max()) {
        return std::numeric_limits<uint32_t>::max();
    }
    uint32_t magnitude = static_cast<uint32_t>(value);
    return negative ? 0u - magnitude : magnitude;
}
