/*
 * Joins and splits path strings around a separator that the caller chooses; a split leaves the
 * separator on the directory part, so AppendPathComponent can rejoin both halves without doubling
 * it.
 */
#include "src/connection/FileAttributesPath.h"

#include "src/connection/FileAttributes.h"

std::size_t AppendPathComponent(std::string& path, std::string_view component, char separator) {
    if (component.empty()) {
        return path.size();
    }
    // Taken alone, a relative name gains no leading separator, and back() below is never called on
    // an empty string.
    if (path.empty()) {
        path.assign(component);
        return path.size();
    }
    if (path.back() != separator) {
        path.push_back(separator);
    }
    path.append(component);
    return path.size();
}

void SplitPathAtSeparator(std::string_view text, std::string& directory, std::string& name,
                          char separator) {
    directory.clear();
    name.clear();
    if (text.empty()) {
        return;
    }
    const std::size_t last = text.rfind(separator);
    if (last == std::string_view::npos) {
        name.assign(text);
        return;
    }
    // With '/', "a/b/c" gives "a/b/" and "c", while "a/" gives "a/" and an empty name.
    directory.assign(text.substr(0, last + 1));
    name.assign(text.substr(last + 1));
}

bool GetFullPath(const FileAttributes& item, std::string& result, char separator) {
    result = item.GetPath();
    AppendPathComponent(result, item.GetName(), separator);
    return true;
}

void GetNameOrFullPath(const FileAttributes& item, std::string& result, bool full, char separator) {
    if (full) {
        GetFullPath(item, result, separator);
    } else {
        result = item.GetName();
    }
}
