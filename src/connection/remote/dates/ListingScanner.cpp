/*
 * Reads the fields of one line from left to right through a shared cursor, pos_, so calls must
 * follow the order of the fields. Text comes back as views into the line, valid only while its
 * buffer lives. The number readers advance a local position and store the result and the cursor
 * only on success; after a failure they have skipped white space at most, so another conversion
 * can be tried. The word readers set their output even when they return false, then to an empty
 * view.
 */
#include "src/connection/remote/dates/ListingScanner.h"

#include <limits>

#include "platform/HexDigit.h"

bool ListingScanner::Word(std::string_view& out) {
    Space();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) {
        ++pos_;
    }
    out = text_.substr(start, pos_ - start);
    return pos_ > start;
}

bool ListingScanner::WordChars(std::size_t maxChars, std::string_view& out) {
    Space();
    const std::size_t start = pos_;
    for (std::size_t chars = 0; chars < maxChars && pos_ < text_.size() && !IsSpace(text_[pos_]);
         ++chars) {
        const auto lead = static_cast<unsigned char>(text_[pos_]);
        std::size_t length = 1;
        // Only bytes in this range can start a multi-byte sequence, so ASCII and stray
        // continuation bytes count as one character each.
        if (lead >= 0xC2 && lead <= 0xF4) {
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        }
        // Take the whole sequence only when its continuation bytes are really there.
        std::size_t taken = 1;
        while (taken < length && pos_ + taken < text_.size() &&
               (static_cast<unsigned char>(text_[pos_ + taken]) & 0xC0) == 0x80) {
            ++taken;
        }
        // A broken sequence advances by its first byte alone: E2 82 before a blank counts as two
        // characters. The loop thus moves on at each turn and stays inside the line.
        pos_ += taken == length ? length : 1;
    }
    out = text_.substr(start, pos_ - start);
    return pos_ > start;
}

bool ListingScanner::WordBytes(std::size_t maxBytes, std::string_view& out) {
    Space();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && pos_ - start < maxBytes && !IsSpace(text_[pos_])) {
        ++pos_;
    }
    out = text_.substr(start, pos_ - start);
    return pos_ > start;
}

bool ListingScanner::Hex(uint64_t& out) {
    Space();
    std::size_t at = pos_;
    // The prefix is skipped only when a hex digit follows, so "0xZ" reads as 0 and leaves the
    // cursor on the x.
    if (text_.size() - at > 2 && text_[at] == '0' &&
        (text_[at + 1] == 'x' || text_[at + 1] == 'X') &&
        platform::HexDigitValue(text_[at + 2]) >= 0) {
        at += 2;
    }
    const std::size_t digits = at;
    uint64_t value = 0;
    while (at < text_.size() && platform::HexDigitValue(text_[at]) >= 0) {
        // Tested before the shift, which would push the top four bits out. Leading zeros do not
        // count towards the limit.
        if (value > (std::numeric_limits<uint64_t>::max() >> 4)) {
            return false;
        }
        value = (value << 4) | static_cast<uint64_t>(platform::HexDigitValue(text_[at]));
        ++at;
    }
    if (at == digits) {
        return false;
    }
    out = value;
    pos_ = at;
    return true;
}

bool ListingScanner::Int(int& out) {
    Space();
    std::size_t at = pos_;
    bool negative = false;
    if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) {
        negative = text_[at] == '-';
        ++at;
    }
    const std::size_t digits = at;
    int64_t value = 0;
    while (at < text_.size() && IsDigit(text_[at])) {
        value = value * 10 + (text_[at] - '0');
        // One more than the largest int is let through here, for "-2147483648"; the positive
        // 2147483648 is refused after the loop. Stopping early also keeps value from overflowing
        // on a long run of digits.
        if (value > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) {
            return false;
        }
        ++at;
    }
    if (at == digits) {
        return false;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max()) {
        return false;
    }
    out = static_cast<int>(value);
    pos_ = at;
    return true;
}

namespace {

// Appends the digits of text[from, to) to value; false when it leaves 64 bits.
bool AppendDigits(std::string_view text, std::size_t from, std::size_t to, uint64_t& value) {
    for (std::size_t at = from; at < to; ++at) {
        const auto digit = static_cast<uint64_t>(text[at] - '0');
        // The test is turned round so that it cannot overflow itself: after 1844674407370955161 a
        // 5 still fits and a 6 is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

}  // namespace

bool ListingScanner::GroupedSize(uint64_t& out) {
    // A copy does the reading, so an overflow in a later group leaves this cursor where it was.
    ListingScanner plain = *this;
    uint64_t value = 0;
    if (!plain.Size(value)) {
        return false;
    }
    // Groups follow a lead of one to three digits, each a separator and exactly three digits, one
    // separator throughout: "1,234,567" is one size, "1,23" and "1234,567" are not.
    std::size_t lead = plain.pos_;
    while (lead > 0 && IsDigit(text_[lead - 1])) {
        --lead;
    }
    std::size_t at = plain.pos_;
    const char separator = at < text_.size() ? text_[at] : '\0';
    if (plain.pos_ - lead <= 3 && (separator == ',' || separator == '.')) {
        // A fourth digit disqualifies a group: "1,2345" gives 1 with the cursor on the comma, and
        // "1,234,56" gives 1234 with the cursor on the second comma.
        auto groupAt = [&](std::size_t p) {
            return p + 4 <= text_.size() && text_[p] == separator && IsDigit(text_[p + 1]) &&
                   IsDigit(text_[p + 2]) && IsDigit(text_[p + 3]) &&
                   (p + 4 == text_.size() || !IsDigit(text_[p + 4]));
        };
        while (groupAt(at)) {
            if (!AppendDigits(text_, at + 1, at + 4, value)) {
                return false;
            }
            at += 4;
        }
    }
    out = value;
    pos_ = at;
    return true;
}

bool ListingScanner::Size(uint64_t& out) {
    Space();
    std::size_t at = pos_;
    if (at < text_.size() && text_[at] == '+') {
        ++at;
    }
    const std::size_t digits = at;
    uint64_t value = 0;
    while (at < text_.size() && IsDigit(text_[at])) {
        const auto digit = static_cast<uint64_t>(text_[at] - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
        ++at;
    }
    if (at == digits) {
        return false;
    }
    out = value;
    pos_ = at;
    return true;
}
