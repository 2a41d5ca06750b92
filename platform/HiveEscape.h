#pragma once
// Quoted strings and hex byte lists of the hive text format.
//
// A quoted string is '"' ... '"' with \\ \" \n \r \t and \xHH escapes; every other control byte,
// DEL and every byte that is not part of valid UTF-8 is written as \xHH, so any bytes round-trip.
// A hex list is two-digit hex bytes separated by commas ("01,ab,ff").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::hive {

void appendQuoted(std::string& out, std::string_view bytes);

// Reads a quoted string starting at text[pos] (which must be '"'); on success pos is just past
// the closing quote. nullopt for a missing quote or a bad escape.
std::optional<std::string> readQuoted(std::string_view text, std::size_t& pos);

// Parses "01,02,ff": 1- or 2-digit hex bytes, optional blanks around each, one trailing comma
// allowed, the empty text is no bytes. nullopt on anything else.
std::optional<std::vector<uint8_t>> parseHexList(std::string_view text);

// Parses 1..8 hex digits (no prefix, no sign).
std::optional<uint32_t> parseHex32(std::string_view text);

// Appends the bytes as a hex list, breaking the line with ",\" and a two-blank indent before it
// would pass lineWidth; startColumn is where the list begins on its line.
void appendHexList(std::string& out, std::span<const uint8_t> bytes, std::size_t startColumn,
                   std::size_t lineWidth = 80);

}  // namespace platform::hive
