/*
 * Joins and splits paths purely as text around the separator the caller passes.
 * AppendPathComponent is the common join step for AddPathComponents and GetFullPath, and it adds a
 * separator only when the path doesn't already end with one. No function here resolves "." or
 * "..".
 */
#include "src/connection/remote/files/FileAttributesPath.h"

#include <algorithm>

#include "src/connection/remote/files/FileAttributes.h"

std::size_t AppendPathComponent(std::string& path, std::string_view component, char separator) {
    if (component.empty()) {
        return path.size();
    }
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

void AddPathComponents(std::string_view rest, std::string built, char separator,
                       const std::function<uint32_t(std::string_view)>& kindOf, bool plainJoin,
                       std::vector<FileAttributes>& components) {
    std::size_t at = 0;
    while (at < rest.size()) {
        // Skipping the whole run of separators keeps empty components out: "a//b/" gives just "a"
        // and "b", and the trailing run ends the loop.
        const std::size_t start = rest.find_first_not_of(separator, at);
        if (start == std::string_view::npos) {
            break;
        }
        // Without a further separator find returns npos; min turns that into the text's end, so
        // the last component is taken and the loop stops.
        const std::size_t end = std::min(rest.find(separator, start), rest.size());
        const std::string_view name = rest.substr(start, end - start);
        FileAttributes component;
        component.attributes = kindOf(name);
        // Set before `built` grows, so each record holds its parent's path: "/" with rest "a/b"
        // gives "a" in "/", then "b" in "/a".
        component.SetPath(built);
        component.SetName(name);
        components.push_back(std::move(component));
        if (plainJoin) {
            built.push_back(separator);
            built.append(name);
        } else {
            AppendPathComponent(built, name, separator);
        }
        at = end;
    }
}

void SplitPathAtSeparator(std::string_view text, std::string& directory, std::string& name,
                          char separator) {
    // Both outputs are cleared before `text` is read, so `text` must not view either of them.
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
