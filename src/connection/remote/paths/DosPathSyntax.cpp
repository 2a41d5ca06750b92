/*
 * Recognises drive and network roots and builds the joining, trimming and splitting of paths on
 * them. A path with neither root counts as relative, so the two root parsers decide what an
 * absolute name may replace, what may lose its trailing separator and where the component list
 * starts. When paths are joined, a separator already in the text wins over the one passed in. The
 * functions keep no state; results go into the caller's strings and items.
 */
#include "src/connection/remote/paths/DosPathSyntax.h"

#include <algorithm>

#include "src/connection/remote/files/FileAttributesPath.h"

namespace MSDOS {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char Other(char separator) {
    return separator == '\\' ? '/' : '\\';
}

// The drive form is tried first; a parser that fails leaves both outputs as they were, so the
// second starts clean.
bool ParseRoot(std::string_view text, std::string& root, bool& justRoot) {
    return ParseDriveRoot(text, root, justRoot) || ParseUncRoot(text, root, justRoot);
}

}  // namespace

bool ParseDriveRoot(std::string_view text, std::string& root, bool& justRoot) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    root.assign(text.substr(0, colon + 1));
    // "C:" and "C:\" are just the root; "C:\dir" gives the root "C:" with justRoot false.
    justRoot =
        text.size() == root.size() || (text.size() == root.size() + 1 && IsSeparator(text.back()));
    return true;
}

bool ParseUncRoot(std::string_view text, std::string& root, bool& justRoot) {
    // The first two separators must be the same character and a third one is refused, which
    // guarantees a non-empty server name. The size test comes first because text[2] is read.
    if (text.size() <= 2 || !IsSeparator(text[0]) || text[1] != text[0] || text[2] == text[0]) {
        return false;
    }
    const char separator = text[0];
    // The search starts behind the leading pair: "\\srv\pub" finds index 5 and gives the root
    // "\\srv". Only the character that opened the text ends the server name.
    const std::size_t next = text.find(separator, 2);
    root.assign(next == std::string_view::npos ? text : text.substr(0, next));
    justRoot = next == std::string_view::npos || next == text.size() - 1;
    return true;
}

// Empty text is neither relative nor rooted: this returns false for it.
bool IsRelativePath(std::string_view text) {
    std::string root;
    bool justRoot = false;
    return !text.empty() && !ParseRoot(text, root, justRoot);
}

int MakeRootItem(std::string_view path, FileAttributes& item) {
    std::string root;
    bool justRoot = false;
    uint32_t attributes = 0;
    if (ParseDriveRoot(path, root, justRoot)) {
        attributes = kAttributeDriveRoot;
    } else if (ParseUncRoot(path, root, justRoot)) {
        attributes = kAttributeUncRoot;
    } else {
        return -1;
    }
    item.Clear();
    item.attributes = attributes;
    item.SetName(root);
    return static_cast<int>(root.size());
}

std::ptrdiff_t AppendPath(std::string& path, std::string_view name, char separator) {
    if (name.empty()) {
        return static_cast<std::ptrdiff_t>(path.size());
    }
    if (path.empty()) {
        path.assign(name);
        return static_cast<std::ptrdiff_t>(path.size());
    }
    char s = separator;
    // A name that starts with a separator replaces everything after the root: "C:\a" and "\b" give
    // "C:\b".
    if (IsSeparator(name.front())) {
        std::string root;
        bool justRoot = false;
        if (!ParseRoot(path, root, justRoot)) {
            return -1;
        }
        path = root;
        path.append(name);
        return static_cast<std::ptrdiff_t>(path.size());
    }
    bool normalise = false;
    // The first separator in the path sets the style for the whole result: "C:/a" and "b\c" give
    // "C:/a/b/c". A path without one, such as "C:", follows the name instead, so "x/y" gives
    // "C:/x/y" even when a backslash was passed.
    const auto found = std::find_if(path.begin(), path.end(), IsSeparator);
    if (found != path.end()) {
        s = *found;
        normalise = true;
    } else if (name.find(Other(s)) != std::string_view::npos) {
        s = Other(s);
    }
    if (path.back() != s) {
        path.push_back(s);
    }
    path.append(name);
    if (normalise) {
        std::replace(path.begin(), path.end(), Other(s), s);
    }
    return static_cast<std::ptrdiff_t>(path.size());
}

void SplitPath(std::string_view text, std::string& directory, std::string& name) {
    directory.clear();
    name.clear();
    char separator = 0;
    // Any '/' takes precedence, and the text is then cut at the last '/' only. The directory keeps
    // its separator: "C:\a\b" gives "C:\a\" and "b". With no separator the cut falls after the
    // colon, so "C:x" gives "C:" and "x".
    if (text.find('/') != std::string_view::npos) {
        separator = '/';
    } else if (text.find('\\') != std::string_view::npos) {
        separator = '\\';
    }
    if (separator == 0) {
        const std::size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            directory.assign(text.substr(0, colon + 1));
            name.assign(text.substr(colon + 1));
        } else {
            name.assign(text);
        }
        return;
    }
    const std::size_t last = text.rfind(separator);
    directory.assign(text.substr(0, last + 1));
    name.assign(text.substr(last + 1));
}

void CanonicalizePath(std::string_view text, std::string& result) {
    result.assign(text);
    if (text.size() < 2) {
        return;
    }
    std::string root;
    bool justRoot = false;
    // A bare root keeps its separator, so "C:\" stays while "C:\dir\" becomes "C:\dir". Relative
    // text is returned unchanged.
    if (!ParseRoot(text, root, justRoot) || justRoot) {
        return;
    }
    const char separator = text.find('/') != std::string_view::npos ? '/' : '\\';
    if (result.back() == separator) {
        result.pop_back();
    }
}

bool GetFullPath(const FileAttributes& item, std::string& result, char separator) {
    if (item.IsSpecialEntry()) {
        result = item.GetName();
        result.push_back(separator);
        return true;
    }
    result = item.GetPath();
    if (AppendPath(result, item.GetName(), separator) < 0) {
        result.clear();
        return false;
    }
    return true;
}

bool PathToComponents(std::string_view path, std::vector<FileAttributes>& components) {
    components.clear();
    FileAttributes root;
    const int rootLength = path.empty() ? -1 : MakeRootItem(path, root);
    if (rootLength < 0) {
        return false;
    }
    // The root is stored before the rest is checked, so "C:dir" returns false with the root
    // already in the list.
    components.push_back(root);
    std::string_view rest = path.substr(static_cast<std::size_t>(rootLength));
    if (rest.empty()) {
        return true;
    }
    if (!IsSeparator(rest.front())) {
        return false;
    }
    const char separator = rest.front();
    AddPathComponents(rest, root.GetName(), separator, GetComponentKind, true, components);
    return true;
}

void GetNameOrFullPath(const FileAttributes& item, std::string& result, bool full) {
    if (full) {
        // If the path cannot be joined, GetFullPath has cleared the result and the caller gets an
        // empty string.
        MSDOS::GetFullPath(item, result, '\\');
    } else {
        result = item.GetName();
    }
}

}  // namespace MSDOS
