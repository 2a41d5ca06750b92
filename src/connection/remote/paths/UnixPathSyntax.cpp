/*
 * Splits absolute paths into a root item and one item per name, and trims trailing slashes. Each
 * item carries the parent path as the text spells it, so repeated slashes survive there but never
 * produce empty names.
 */
#include "src/connection/remote/paths/UnixPathSyntax.h"

namespace Unix {

bool IsRelativePath(std::string_view text) {
    // Empty text counts as relative here.
    return text.empty() || text.front() != '/';
}

bool MakeRoot(std::string_view, FileAttributes& item) {
    item.Clear();
    item.attributes = kAttributeDirectory;
    item.SetName("/");
    return true;
}

void StripTrailingSlash(std::string_view text, std::string& result) {
    result.assign(text);
    // The size test keeps "/" intact; only one slash is removed, so "/a//" becomes "/a/".
    if (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
}

bool SplitPath(std::string_view text, std::vector<FileAttributes>& components) {
    components.clear();
    FileAttributes root;
    MakeRoot(text, root);
    components.push_back(root);
    // A relative path returns false, yet the list already holds the root.
    if (text.empty() || text.front() != '/') {
        return false;
    }
    // The parent path of each component keeps the separators as the text has them.
    std::string built = "/";
    std::size_t at = 1;
    while (at < text.size()) {
        const std::size_t separators = at;
        while (at < text.size() && text[at] == '/') {
            ++at;
        }
        const std::size_t start = at;
        while (at < text.size() && text[at] != '/') {
            ++at;
        }
        // Only trailing slashes were left, as in "/a/", so there is no further name.
        if (start == at) {
            break;
        }
        FileAttributes component;
        component.attributes = GetComponentKind(text.substr(start, at - start));
        component.SetPath(built);
        component.SetName(text.substr(start, at - start));
        components.push_back(std::move(component));
        // Extended only after the component took its parent path: "/a//b" gives "a" under "/" and
        // "b" under "/a", leaving "/a//b" for a next name.
        built.append(text.substr(separators, at - separators));
    }
    return true;
}

}  // namespace Unix
