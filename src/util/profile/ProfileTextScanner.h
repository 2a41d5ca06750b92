#pragma once
// Bounded reading of the composite settings' stored texts, with the matching rules of the
// formats they were written with: a number skips leading white space and takes an optional
// sign; literal characters must match exactly. A failed item consumes nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "YUtils/AsciiText.h"

class ProfileTextScanner {
  public:
    explicit ProfileTextScanner(std::string_view text) : text_(text) {}

    // A signed 32-bit decimal number; false on no digits or overflow.
    bool ReadInt(int32_t& out);
    // An unsigned 32-bit decimal number; a leading "-" negates it modulo 2^32.
    bool ReadUInt(uint32_t& out);
    bool Expect(char c);
    // Skips white space, then takes up to maxLength characters that are not white space;
    // false when there are none.
    bool ReadWord(std::string& out, size_t maxLength);

    std::string_view Rest() const { return text_.substr(pos_); }

  private:
    void SkipSpace();
    // Sign and magnitude from the current position; false on no digits or above maxMagnitude.
    bool ReadMagnitude(bool& negative, uint64_t& magnitude, uint64_t maxMagnitude);

    std::string_view text_;
    size_t pos_ = 0;
};

// The leading hexadecimal number of an exported setting: white space, sign, an optional "0x",
// hex digits; 0 when there are none. The number is taken as 32 bits, so "ffffffff" and "-1"
// both give 0xFFFFFFFF; a "-" negates modulo 2^32; more than 32 bits give 0xFFFFFFFF.
uint32_t LeadingHex32(std::string_view text);
