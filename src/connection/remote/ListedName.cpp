/*
 * Sorts listed names into folder links, unusable names and plain ones, and makes a name fit for a
 * log line.
 */
#include "src/connection/remote/ListedName.h"

#include "platform/ConsoleIo.h"

ListedNameKind ClassifyListedName(std::string_view name) {
    if (name == "." || name == "..") {
        return ListedNameKind::FolderLink;
    }
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return ListedNameKind::NotAName;
    }
    return ListedNameKind::Plain;
}

std::string ListedNameForLog(std::string_view name) {
    constexpr std::size_t kShown = 200;
    // The cut counts raw bytes before escaping, so the result can be longer than 200 characters.
    std::string out = platform::escapeAllControlChars(name.substr(0, kShown));
    if (name.size() > kShown) {
        out += "...";
    }
    return out;
}
