#pragma once
// The stored form of passwords in the profile and the session database: eight hex digits of a
// fresh four-byte mask, then two lower-case hex digits per text byte XORed with mask[i % 4].
// Other programs read this form, so it stays exactly as it is; it hides, it does not protect.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A fresh mask from the system's random source on every call. Empty text stays empty.
std::string ScrambleProfileText(std::string_view text);
// The same with a given mask (for stable stored texts in tests).
std::string ScrambleProfileTextWithMask(std::string_view text, const std::array<uint8_t, 4>& mask);

// Empty for texts shorter than nine characters. Non-hex digits count 0, an odd last digit is a
// high half. The result ends at the first zero byte and holds at most 1019 bytes.
std::string UnscrambleProfileText(std::string_view scrambled);
