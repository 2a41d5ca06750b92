/*
 * Turns the text of a media-type table into pairs of extension and type. Each line is cut out,
 * split into words and checked, and its first word becomes the type of the valid extensions after
 * it. One set of folded extensions spans all lines, which is how the first claim wins.
 */
#include "platform/MimeTypes.h"

#include <cstdlib>
#include <unordered_set>

#include "platform/HiveTree.h"

namespace platform {
namespace {

// No line feed here, as the caller has already cut the text at those.
constexpr std::string_view kSeparators = " \t\r\v\f";

bool isControl(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool hasNone(std::string_view word, std::string_view forbidden) {
    for (char c : word) {
        if (isControl(c) || forbidden.find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// "major/minor", usable as a key name (the table's prog-id).
bool isMediaType(std::string_view word) {
    // Exactly one slash with text on both sides: "text/plain" passes, while "text", "/plain",
    // "text/" and "a/b/c" do not.
    const std::size_t slash = word.find('/');
    return word.size() <= hive::kMaxKeyNameLength && slash != std::string_view::npos && slash > 0 &&
           slash + 1 < word.size() && word.find('/', slash + 1) == word.npos && hasNone(word, "\\");
}

// Usable as the key ".ext" and as one piece of a stored "a|b|c" list.
bool isExtension(std::string_view word) {
    // The length stays strictly below the key name limit to leave room for the dot.
    return !word.empty() && word.size() < hive::kMaxKeyNameLength && hasNone(word, "\\|/");
}

// The words of one line, up to a word that begins a comment.
std::vector<std::string_view> lineWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(kSeparators, at);
        // Tested only where a word starts, so "c#" remains a whole word.
        if (at == std::string_view::npos || line[at] == '#') {
            return words;
        }
        std::size_t end = line.find_first_of(kSeparators, at);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        words.push_back(line.substr(at, end - at));
        at = end;
    }
}

}  // namespace

std::vector<MimeTypeEntry> parseMimeTypes(std::string_view text) {
    std::vector<MimeTypeEntry> entries;
    std::unordered_set<std::string> claimed;  // folded extensions
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        // For a last line without a line feed this is one past the text's size, which ends the
        // loop.
        start = end + 1;
        if (line.size() > kMaxMimeTypesLineLength) {
            continue;
        }
        const std::vector<std::string_view> words = lineWords(line);
        if (words.empty() || !isMediaType(words.front())) {
            continue;
        }
        for (std::size_t i = 1; i < words.size(); ++i) {
            // The validity test comes first, so a rejected word claims nothing.
            if (isExtension(words[i]) && claimed.insert(hive::foldName(words[i])).second) {
                entries.push_back({std::string(words[i]), std::string(words.front())});
            }
        }
    }
    return entries;
}

std::string mimeTypesPath() {
    const char* path = std::getenv("BREVANT_MIME_TYPES");
    return path != nullptr && path[0] != '\0' ? std::string(path) : std::string("/etc/mime.types");
}

}  // namespace platform
