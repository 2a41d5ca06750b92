/*
 * Splits and joins POSIX paths as text and asks the file system what they name. SplitPath peels
 * off the last element, for the wildcard lookup and for the walk up to an existing folder;
 * AppendPathElement puts elements back on, for the folder scan and for directory creation.
 * CreateDirectoryPath first lets FindExistingParentDirectory divide the path into an existing base
 * and a missing tail, then creates the tail from the top down. The drive and share helpers answer
 * without looking at their input.
 */
#include "src/util/local/LocalPaths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "YUtils/Wildcards.h"
#include "src/util/local/LocalFileInfo.h"

namespace {

// stat follows links, so a link to a directory counts as one.
bool IsExistingDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The first regular file or directory in `directory` whose name matches `pattern`.
bool FindFirstMatch(const std::string& directory, std::string_view pattern, LocalFindData& data) {
    // The owner closes the folder on each way out, including the early return on a match.
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (!MatchFileName(pattern, name, true)) {
            continue;
        }
        std::string full = directory;
        AppendPathElement(full, name);
        // Links are followed here: one that leads to a file or directory can match, while a
        // dangling one fails the lookup and the scan goes on.
        if (StatLocalPath(full, name, data) && data.attributes != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The element is cut at "/" and resolved on a stack of parts before anything is added to the path.
// With "/base" and "a/../../b", "a" is pushed and popped, the second ".." finds the stack empty
// and is ignored, and the result is "/base/b".
size_t AppendPathElement(std::string& path, std::string_view element) {
    if (element.empty()) {
        return path.size();
    }
    if (path.empty()) {
        path.assign(element);
        return path.size();
    }
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= element.size()) {
        size_t slash = element.find('/', start);
        size_t end = slash == element.npos ? element.size() : slash;
        std::string_view part = element.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == element.npos) {
            break;
        }
        start = slash + 1;
    }
    // An element made only of "/", "." and ".." adds nothing, not even a separator.
    if (parts.empty()) {
        return path.size();
    }
    if (path.back() != '/') {
        path.push_back('/');
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            path.push_back('/');
        }
        path.append(parts[i]);
    }
    // A trailing "/" of the element is kept, but only one: "x//" below "/base" gives "/base/x/".
    if (element.back() == '/') {
        path.push_back('/');
    }
    return path.size();
}

void SplitPath(std::string_view path, std::string& directory, std::string& name) {
    size_t slash = path.rfind('/');
    if (slash == path.npos) {
        directory.clear();
        name.assign(path);
        return;
    }
    name.assign(path.substr(slash + 1));
    std::string_view dir = path.substr(0, slash + 1);
    // The size test keeps the root: for "//b" the directory part "//" shrinks to "/", not to an
    // empty string.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.remove_suffix(1);
    }
    directory.assign(dir);
}

bool IsDriveRootPath(std::string_view, bool& exists) {
    exists = false;
    return false;
}

bool GetDriveRootInformation(std::string_view, bool& exists, LocalFindData&) {
    exists = false;
    return false;
}

bool ParseUncShareRoot(std::string_view, std::string&) {
    return false;
}

bool GetUncShareRootInformation(std::string_view, LocalFindData&) {
    return false;
}

bool LocalPathExists(std::string_view path, LocalFindData& data, bool mustBeDirectory) {
    if (path.empty()) {
        return false;
    }
    std::string lookup(path);
    // A lone "/" is left alone, because without it the lookup would be an empty path.
    if (lookup.size() > 1 && lookup.back() == '/') {
        lookup.pop_back();
    }
    std::string directory;
    std::string name;
    SplitPath(lookup, directory, name);
    LocalFindData found;
    // The root has no last element, so the whole lookup text serves as its file name.
    bool exists = StatLocalPath(lookup, name.empty() ? std::string_view(lookup) : name, found) &&
                  found.attributes != 0;
    // The literal name was tried first, so a file whose name really contains wildcard characters
    // wins over a pattern match.
    if (!exists && HasWildcards(name)) {
        exists = FindFirstMatch(directory.empty() ? std::string(".") : directory, name, found);
    }
    if (!exists) {
        return false;
    }
    // The caller's record is filled even when mustBeDirectory then turns a found file into false;
    // it stays untouched when nothing was found.
    data = found;
    return !mustBeDirectory || (found.attributes & kLocalAttributeDirectory) != 0;
}

bool LocalPathIsSpecial(std::string_view path) {
    struct stat info {};
    return !path.empty() && ::stat(std::string(path).c_str(), &info) == 0 &&
           !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool FindExistingParentDirectory(std::string_view path, std::string& existing,
                                 std::string& missing) {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.remove_suffix(1);
    }
    existing.assign(trimmed);
    missing.clear();
    // Each round moves the last element from `existing` to the front of `missing`. If only "/a"
    // exists, "/a/b/c" ends as "/a" and "b/c".
    while (!existing.empty() && !IsExistingDirectory(existing)) {
        std::string directory;
        std::string name;
        SplitPath(existing, directory, name);
        // Splitting "/" gives "/" again with no name, so without this exit the loop would never
        // end.
        if (name.empty()) {
            break;
        }
        existing = directory;
        missing = missing.empty() ? name : name + "/" + missing;
    }
    return !existing.empty() && IsExistingDirectory(existing);
}

bool ValidateLocalPath(std::string_view path, int& badPosition) {
    badPosition = -1;
    for (size_t i = 0; i < path.size(); ++i) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
        // and count as control characters.
        if (static_cast<unsigned char>(path[i]) < 32) {
            badPosition = static_cast<int>(i);
            return false;
        }
    }
    return true;
}

bool CreateDirectoryPath(std::string_view path, mode_t mode) {
    std::string current;
    std::string missing;
    if (!FindExistingParentDirectory(path, current, missing)) {
        return false;
    }
    size_t start = 0;
    // When the whole path exists, `missing` is empty, no round runs and the result is true.
    while (start < missing.size()) {
        size_t slash = missing.find('/', start);
        size_t end = slash == missing.npos ? missing.size() : slash;
        AppendPathElement(current, std::string_view(missing).substr(start, end - start));
        // EEXIST passes, so a directory that another process created since the walk does not stop
        // the rest.
        if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
        start = end + 1;
    }
    return true;
}
