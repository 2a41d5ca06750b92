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
        if (lead >= 0xC2 && lead <= 0xF4) {
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        }
        // Take the whole sequence only when its continuation bytes are really there.
        std::size_t taken = 1;
        while (taken < length && pos_ + taken < text_.size() &&
               (static_cast<unsigned char>(text_[pos_ + taken]) & 0xC0) == 0x80) {
            ++taken;
        }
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
    if (text_.size() - at > 2 && text_[at] == '0' &&
        (text_[at + 1] == 'x' || text_[at + 1] == 'X') &&
        platform::HexDigitValue(text_[at + 2]) >= 0) {
        at += 2;
    }
    const std::size_t digits = at;
    uint64_t value = 0;
    while (at < text_.size() && platform::HexDigitValue(text_[at]) >= 0) {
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
