#pragma once
// Byte counts and numbers as the transfer summaries write them.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t kNumberStyleGrouped = 1;
inline constexpr int32_t kNumberStyleShort = 2;

// Style 1 grouped digits, 2 short units, anything else plain digits; the suffix follows unless a
// unit was used.
void FormatFileSize(int64_t size, std::string& text, int32_t style, std::string_view suffix);
// Plain digits below 1024 (and for negative sizes), false; otherwise "1.0 KB", "1.00 MB" ... up
// to EB, true.
bool FormatSizeShort(int64_t size, std::string& text);
// Digits grouped by the user's locale (LC_NUMERIC); "," in groups of 3 where it gives none.
void FormatNumberGrouped(int64_t number, std::string& text);
// The same with a given separator and group size (0: no grouping).
std::string GroupDigits(int64_t number, std::string_view separator, int groupSize);
void Int64ToDecimal(int64_t number, std::string& text);
// "hh:mm:ss" of a span in seconds, hours not wrapped at 24.
std::string FormatTimeSpan(int64_t seconds);
