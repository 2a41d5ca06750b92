/*
 * Refuses item names that could reach beyond one entry, judging them by their text alone and
 * asking no server.
 */
#include "src/operations/remote/RemoteItemChecks.h"

#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/remote/listings/ListedName.h"

namespace {

// The last component of a path, without the separators after it; empty for "" and the root.
std::string_view LastComponent(std::string_view path) {
    // All trailing slashes go, so "a/b//" yields "b" and "/" yields an empty view.
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string DeleteItemProblem(const FileAttributes& item, bool relative) {
    const std::string& name = item.GetName();
    // A relative item is judged by its last component, so "docs/.." is refused just like a bare
    // "..".
    const std::string_view last = relative ? LastComponent(name) : std::string_view(name);
    if (last.empty() || last == "." || last == "..") {
        std::string shown = relative ? std::string() : item.GetPath();
        // The separator is added only between two non-empty parts, so the message shows neither a
        // doubled nor a stray slash.
        if (!shown.empty() && shown.back() != '/' && !name.empty()) {
            shown += '/';
        }
        shown += name;
        return "Refusing to delete '" + ListedNameForLog(shown) +
               "': it names no single file or folder (an empty path, the root, '.' or '..').";
    }
    if (!relative && ClassifyListedName(name) == ListedNameKind::NotAName) {
        return "Refusing to delete '" + ListedNameForLog(name) + "': the name is not valid.";
    }
    return {};
}

bool IsEntryName(std::string_view name) {
    return IsPlainListedName(name);
}
