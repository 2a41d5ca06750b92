/*
 * Handles names in which only the first qualifier acts as a directory and all the rest is one
 * name. Joining and splitting strip the quotes, work on the bare text and put quotes back around
 * directories. Splitting leaves the first qualifier with its trailing separator, the same shape
 * that joining gives to the first name put into an empty path, so the pieces can be joined again.
 */
#include "src/connection/remote/paths/MvsPathSyntax.h"

namespace MVS {
namespace {

std::string Quoted(std::string_view text) {
    std::string out = "'";
    out.append(text);
    out.push_back('\'');
    return out;
}

std::string_view DropTrailing(std::string_view text, char separator) {
    if (!text.empty() && text.back() == separator) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// The result is a view into the argument, so the argument's storage must outlive it and stay
// unmodified.
std::string_view Unquote(std::string_view text) {
    if (text.empty() || text.front() != '\'') {
        return text;
    }
    text.remove_prefix(1);
    const std::size_t quote = text.find('\'');
    return quote == std::string_view::npos ? text : text.substr(0, quote);
}

bool IsRelativePath(std::string_view text) {
    return !text.empty() && text.front() != '\'';
}

std::size_t AppendPath(std::string& path, std::string_view name, char separator) {
    if (name.empty()) {
        return path.size();
    }
    if (path.empty()) {
        // A first qualifier that further names extend.
        std::string first(name);
        // The '.' goes inside the quotes: "USER" becomes "'USER.'". Appending "DATA" with '.' then
        // finds the separator in place and gives "'USER.DATA'".
        first.push_back('.');
        path = Quoted(first);
        return path.size();
    }
    const bool quoted = path.front() == '\'';
    // A copy is needed here because the unquoted view points into path, which is overwritten
    // below.
    std::string text(quoted ? Unquote(path) : std::string_view(path));
    if (text.empty() || text.back() != separator) {
        text.push_back(separator);
    }
    text.append(name);
    path = quoted ? Quoted(text) : text;
    return path.size();
}

void SplitPath(std::string_view text, std::string& directory, std::string& name, char separator) {
    directory.clear();
    name.clear();
    const std::string_view bare = Unquote(text);
    const std::size_t first = bare.find(separator);
    // Without a usable first qualifier the whole text becomes the directory and the name stays
    // empty.
    if (first == std::string_view::npos || first == 0) {
        directory = Quoted(bare);
        return;
    }
    // The cut is at the first separator, not the last: "'USER.DATA.SET'" gives "'USER.'" and
    // "DATA.SET".
    directory = Quoted(bare.substr(0, first + 1));
    name.assign(DropTrailing(bare.substr(first + 1), separator));
}

bool MakeRootItem(std::string_view path, FileAttributes& item, char separator) {
    if (path.empty()) {
        return false;
    }
    const std::string_view bare = Unquote(path);
    item.Clear();
    item.attributes = kAttributeDirectory;
    // With no separator, find returns npos and substr takes the whole bare text.
    item.SetName(bare.substr(0, bare.find(separator)));
    return true;
}

bool GetFullPath(const FileAttributes& item, std::string& result, char separator) {
    result = item.GetPath();
    AppendPath(result, item.GetName(), separator);
    return true;
}

bool PathToComponents(std::string_view path, std::vector<FileAttributes>& components,
                      char separator) {
    components.clear();
    FileAttributes root;
    if (!MakeRootItem(path, root, separator)) {
        return false;
    }
    components.push_back(root);
    const std::string_view bare = Unquote(path);
    const std::size_t first = bare.find(separator);
    // The list holds at most two components. "'USER.'" has nothing behind its separator and yields
    // the root alone.
    if (first != std::string_view::npos && first + 1 < bare.size()) {
        FileAttributes rest;
        rest.attributes = GetComponentKind(bare);
        rest.SetPath(Quoted(bare.substr(0, first + 1)));
        rest.SetName(DropTrailing(bare.substr(first + 1), separator));
        rest.version = 1;
        components.push_back(std::move(rest));
    }
    return true;
}

}  // namespace MVS
