#pragma once
// Bounded decimal readers for the reply parsers; none reads past the text or overflows.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads one or more ASCII digits at pos, whose value must not exceed maxValue; moves pos past
// them. False (pos unchanged) when there is no digit or the value is too large.
bool ScanDigits(std::string_view text, size_t& pos, uint64_t maxValue, uint64_t& value);

// As the C library's "%d" reads: white space skipped, an optional sign, then digits; the
// magnitude must not exceed maxMagnitude. False (pos unchanged) otherwise.
bool ScanSignedDecimal(std::string_view text, size_t& pos, uint64_t maxMagnitude, int64_t& value);

// Skips white space (as the C library's isspace).
void SkipSpace(std::string_view text, size_t& pos);
