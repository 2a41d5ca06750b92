/*
 * Parses one section of an exported settings file into a map, which the settings then query by key
 * when they import.
 */
#include "src/util/profile/ProfileSectionMap.h"

namespace {

constexpr std::string_view kKeyDelimiters = "=\r\n";
constexpr std::string_view kLineEnds = "\r\n";

}  // namespace

std::string ProfileSectionMap::ReadSection(IProfileTextReader& file) {
    std::string line;
    // A line rejected here has already been taken from the reader, so the next call starts after
    // it.
    if (!file.ReadLine(line, kMaxLineLength) || line.empty() || line[0] != '[') {
        return std::string();
    }
    std::string_view header(line);
    header.remove_prefix(1);
    std::string name(header.substr(0, header.find_first_of("]\r\n")));
    values_.clear();

    while (file.ReadLine(line, kMaxLineLength)) {
        std::string_view text(line);
        // Leading delimiters are skipped: "=a=b" gives key "a" and value "b".
        size_t keyStart = text.find_first_not_of(kKeyDelimiters);
        if (keyStart == text.npos) {
            break;
        }
        size_t keyEnd = text.find_first_of(kKeyDelimiters, keyStart);
        // Without a delimiter keyEnd is npos; substr clamps the huge length, so the key runs to
        // the line's end.
        std::string_view key = text.substr(keyStart, keyEnd - keyStart);
        std::string_view value;
        if (keyEnd != text.npos) {
            // Only the first "=" splits, so "k=a=b" gives "a=b".
            value = text.substr(keyEnd + 1);
            value = value.substr(0, value.find_first_of(kLineEnds));
        }
        values_[std::string(key)].assign(value);
    }
    return name;
}

std::string ProfileSectionMap::Lookup(std::string_view key) const {
    auto found = values_.find(std::string(key));
    return found == values_.end() ? std::string() : found->second;
}
