/*
 * Parses the older five-line restart text, all or nothing. The lines are first cut as views into
 * the caller's text and then checked one by one; the paths are copied out only when all five have
 * passed, so the result does not depend on the caller's buffer.
 */
#include "src/operations/transfer/restart/RestartLegacyText.h"

#include <array>
#include <charconv>

namespace {

constexpr std::size_t kFieldCount = 5;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The next line of `rest` without its LF and one CR before it; false at the end of the text.
bool NextLine(std::string_view& rest, std::string_view& line) {
    if (rest.empty()) {
        return false;
    }
    const std::size_t end = rest.find('\n');
    line = rest.substr(0, end);
    // A last line without LF still counts and leaves nothing for the next call; a text ending in
    // LF yields no extra empty line.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return true;
}

// A decimal int32 with an optional sign, blanks allowed around it.
bool ParseInt32(std::string_view field, int32_t& value) {
    while (!field.empty() && IsBlank(field.front())) {
        field.remove_prefix(1);
    }
    while (!field.empty() && IsBlank(field.back())) {
        field.remove_suffix(1);
    }
    // from_chars accepts a minus but no plus, so the plus is dropped here; without the check after
    // it, "+-5" would pass as -5.
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
        if (!field.empty() && field.front() == '-') {
            return false;
        }
    }
    if (field.empty()) {
        return false;
    }
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    // from_chars stops quietly at the first foreign character, so "12x" is refused only by
    // comparing stop with end.
    return error == std::errc() && stop == end;
}

// Digits only: an offset that is not a plain count would resume at the wrong place.
bool ParseOffset(std::string_view field, int64_t& value) {
    if (field.empty() || field.size() > kLegacyOffsetLimit) {
        return false;
    }
    for (const char c : field) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    return error == std::errc() && stop == end;
}

// The length 2 is spelled out because a plain literal would end at its NUL, and a NUL inside a
// path would go unnoticed.
bool ValidPath(std::string_view field) {
    return !field.empty() && field.size() <= kLegacyPathLimit &&
           field.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos;
}

}  // namespace

std::optional<RestartLegacyFields> ParseRestartLegacyText(std::string_view text) {
    std::array<std::string_view, kFieldCount> lines;
    std::string_view rest = text;
    for (std::string_view& line : lines) {
        if (!NextLine(rest, line)) {
            return std::nullopt;
        }
    }
    RestartLegacyFields fields;
    if (!ParseInt32(lines[0], fields.direction) || !ParseInt32(lines[1], fields.transferType) ||
        !ParseOffset(lines[2], fields.resumeOffset) || !ValidPath(lines[3]) ||
        !ValidPath(lines[4])) {
        return std::nullopt;
    }
    fields.sourcePath.assign(lines[3]);
    fields.targetPath.assign(lines[4]);
    return fields;
}
