#pragma once
// The 2048 words of the one-time-password six-word form (RFC 2289), in dictionary order. The
// list is compiled in from OtpDictionary.txt beside this file.

#include <array>
#include <string_view>

extern const std::array<std::string_view, 2048> kOtpDictionary;
