/*
 * Applies two naming modes to the same path operations; any mode other than kRootNaming is handled
 * as library naming. The mode decides what is relative, how an empty path is started and what the
 * root item is called. Component splitting takes its root from the mode, but the path's first
 * character decides where the remaining names begin.
 */
#include "src/connection/remote/paths/Os400PathSyntax.h"

#include <algorithm>

#include "src/connection/remote/files/FileAttributesPath.h"

namespace OS400 {

bool IsRelativePath(std::string_view text, int mode) {
    if (text.empty()) {
        return false;
    }
    if (mode == kRootNaming) {
        return text.front() != '/';
    }
    // In library naming a lone name with a dot is relative: "FILE.MBR" is, while "LIB/FILE.MBR"
    // and plain "LIB" are not. The search starts at index 1, so a leading '/' does not count.
    return text.find('/', 1) == std::string_view::npos && text.find('.') != std::string_view::npos;
}

std::size_t AppendPath(std::string& path, std::string_view name, int mode, char separator) {
    if (name.empty()) {
        return path.size();
    }
    if (path.empty()) {
        // The first name becomes "/QSYS.LIB" in root naming but stays "LIB" in library naming.
        path = mode == kRootNaming ? "/" : "";
        path.append(name);
        return path.size();
    }
    return AppendPathComponent(path, name, separator);
}

void SplitPath(std::string_view text, std::string& directory, std::string& name, char separator) {
    SplitPathAtSeparator(text, directory, name, separator);
}

bool MakeRootItem(std::string_view path, FileAttributes& item, int mode, char separator) {
    item.Clear();
    item.attributes = kAttributeDirectory;
    item.SetName(mode == kRootNaming ? std::string_view("/")
                                     : path.substr(0, path.find(separator)));
    return true;
}

bool GetFullPath(const FileAttributes& item, std::string& result, int mode, char separator) {
    result = item.GetPath();
    AppendPath(result, item.GetName(), mode, separator);
    return true;
}

bool PathToComponents(std::string_view path, std::vector<FileAttributes>& components, int mode,
                      char separator) {
    components.clear();
    if (path.empty()) {
        return false;
    }
    FileAttributes root;
    MakeRootItem(path, root, mode, separator);
    components.push_back(root);
    std::string built;
    std::string_view rest;
    if (path.front() == separator) {
        built.assign(1, separator);
        rest = path.substr(1);
    } else {
        const std::size_t slash = path.find('/');
        // The first part keeps its slash as the parent of what follows: "LIB/FILE.MBR" gives
        // "LIB/" and the rest "FILE.MBR". Without a slash the rest is empty.
        built.assign(slash == std::string_view::npos ? path : path.substr(0, slash + 1));
        rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    AddPathComponents(rest, built, separator, GetComponentKind, false, components);
    return true;
}

}  // namespace OS400
