#include "src/connection/remote/listings/ListedName.h"

#include "platform/ConsoleIo.h"

ListedNameKind ClassifyListedName(std::string_view name) {
    if (name == "." || name == "..") {
        return ListedNameKind::FolderLink;
    }
    if (name.empty()) {
        return ListedNameKind::NotAName;
    }
    // One pass over the bytes; find_first_of with a set searches the set once per byte.
    for (const char c : name) {
        if (c == '/' || c == '\0') {
            return ListedNameKind::NotAName;
        }
    }
    return ListedNameKind::Plain;
}

std::string ListedNameForLog(std::string_view name) {
    constexpr std::size_t kShown = 200;
    std::string out = platform::escapeAllControlChars(name.substr(0, kShown));
    if (name.size() > kShown) {
        out += "...";
    }
    return out;
}
