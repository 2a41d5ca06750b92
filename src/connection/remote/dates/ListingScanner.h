#pragma once
// A bounded reader over one listing line, with the meaning of the conversions the listing
// templates are written in: fields are views into the line (never copied into fixed buffers),
// numbers are range-checked, and every step reports whether it matched.
//
//   Word        %s     skips white space, then one or more non-blank characters
//   WordChars   %Ns    the same, at most N characters (a UTF-8 sequence counts as one)
//   WordBytes   %Ns    the same, at most N bytes
//   Int         %d     skips white space, optional sign, digits; must fit an int
//   Size        %lu    skips white space, optional '+', digits; must fit 64 bits
//   GroupedSize        Size, also with digit groups: 1,234,567 or 1.234.567
//   Hex         %lX    skips white space, optional "0x", hex digits; must fit 64 bits
//   Chars       %Nc    exactly N characters, no skipping
//   Run         %[set] one or more characters of the set, no skipping
//   AnyChar     %c     exactly one character, no skipping
//   Rest        %[^\0] the rest of the line, one character at least
//   Space       ' '    any amount of white space, none included

#include <cstdint>
#include <string_view>

#include "YUtils/AsciiText.h"

class ListingScanner {
  public:
    explicit ListingScanner(std::string_view text) : text_(text) {}

    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    ListingScanner& Space() {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) {
            ++pos_;
        }
        return *this;
    }
    bool Word(std::string_view& out);
    bool WordChars(std::size_t maxChars, std::string_view& out);
    bool WordBytes(std::size_t maxBytes, std::string_view& out);
    bool SkipWord() {
        std::string_view ignored;
        return Word(ignored);
    }
    bool Int(int& out);
    bool SkipInt() {
        int ignored = 0;
        return Int(ignored);
    }
    bool Size(uint64_t& out);
    bool GroupedSize(uint64_t& out);
    bool Hex(uint64_t& out);
    bool Chars(std::size_t count, std::string_view& out) {
        if (text_.size() - pos_ < count) {
            return false;
        }
        out = text_.substr(pos_, count);
        pos_ += count;
        return true;
    }
    bool Literal(std::string_view word) {
        if (text_.substr(pos_).substr(0, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }
    bool AtEnd() const { return pos_ >= text_.size(); }
    template <typename InSet>
    bool Run(InSet inSet, std::string_view& out) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && inSet(text_[pos_])) {
            ++pos_;
        }
        out = text_.substr(start, pos_ - start);
        return pos_ > start;
    }
    bool AnyChar() {
        if (pos_ >= text_.size()) {
            return false;
        }
        ++pos_;
        return true;
    }
    bool Literal(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) {
            return false;
        }
        ++pos_;
        return true;
    }
    bool Rest(std::string_view& out) {
        out = text_.substr(pos_);
        pos_ = text_.size();
        return !out.empty();
    }

    std::size_t Position() const { return pos_; }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};
