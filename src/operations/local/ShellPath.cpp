/*
 * Turns a path text into a normal absolute path and checks it against the disk. `path` is cleared
 * first and set at the very end, so it is empty after a failure.
 */
#include "src/operations/local/ShellPath.h"

#include <sys/stat.h>

#include "src/operations/local/LocalItemPath.h"
#include "src/operations/local/LocalPathText.h"

bool ParseShellPath(std::string_view text, std::string& path) {
    path.clear();
    if (text.empty() || text.find('\0') != std::string_view::npos) {
        return false;
    }
    std::string base;
    if (text.front() != '/' && !GetCurrentDirectoryPath(base)) {
        return false;
    }
    std::string normal;
    if (!ResolveLocalItemPath(text, base, normal)) {
        return false;
    }
    // Walk the elements from the root, so that a file in the middle stops the parse.
    std::size_t end = 0;
    // For "/home/a.txt" the prefixes are "/home", then the whole path once find answers npos. The
    // root has size 1 and skips the walk.
    while (end != std::string::npos && normal.size() > 1) {
        end = normal.find('/', end + 1);
        const std::string prefix = normal.substr(0, end);
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) {
            return false;
        }
        if (end != std::string::npos && !S_ISDIR(st.st_mode)) {
            return false;
        }
    }
    path = std::move(normal);
    return true;
}

bool BindToParentFolder(std::string_view path, std::string& parentPath) {
    return LocalItemParent(path, parentPath);
}
