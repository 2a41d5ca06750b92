#pragma once
// The system's media-type table (/etc/mime.types): a media type, then the file name extensions
// that stand for it, one type a line. Lines are read as outside input: every line is bounded,
// any run of blanks, tabs, CR, VT or FF separates words, and a word beginning with '#' ends the
// line, as other readers of the file do.
//
//   # comment
//   text/plain                   txt text conf def list log in ini
//   application/x-msdos-program  exe com bat dll

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A longer line is skipped whole: cutting it could leave a partial extension.
inline constexpr std::size_t kMaxMimeTypesLineLength = 4096;

struct MimeTypeEntry {
    std::string extension;  // as written, without a dot
    std::string type;       // "text/plain"
};

// One entry per extension, in the order of the file. An extension claimed again (case ignored)
// stays with its first type. Lines whose first word is not "type/subtype", and words that could
// not stand as a registry key name or a stored extension list item ('\', '|', '/', control
// characters, over-long), are skipped.
std::vector<MimeTypeEntry> parseMimeTypes(std::string_view text);

// BREVANT_MIME_TYPES when set, else /etc/mime.types.
std::string mimeTypesPath();

}  // namespace platform
