/*
 * Cuts a path at its last separator, which is itself left out: "a/b\c" gives "a/b". A null path
 * gives an empty text.
 */
#include "YUtils/YStringPath.h"

#include <string_view>

YString YGetPathDirectory(const char* path) {
    if (path == nullptr) {
        return YString();
    }
    const std::string_view text(path);
    const std::size_t cut = text.find_last_of("\\/");
    if (cut == std::string_view::npos) {
        return YString();
    }
    return YString(path, static_cast<int>(cut), false);
}
