/*
 * Sorts listed names into plain names, the two folder links and strings that cannot be a name, and
 * renders a name for the log with control bytes escaped and its length bounded.
 */
#include "src/connection/ListedName.h"

#include <cstdio>

ListedNameKind ClassifyListedName(std::string_view name) {
    if (name == "." || name == "..") {
        return ListedNameKind::FolderLink;
    }
    // The explicit length 2 keeps the NUL in the searched set.
    if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return ListedNameKind::NotAName;
    }
    return ListedNameKind::Plain;
}

std::string ListedNameForLog(std::string_view name) {
    constexpr std::size_t kShown = 200;
    std::string out;
    for (const char c : name.substr(0, kShown)) {
        // Where char is signed, bytes from 0x80 up would be negative and be escaped as control
        // bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    if (name.size() > kShown) {
        out += "...";
    }
    return out;
}
