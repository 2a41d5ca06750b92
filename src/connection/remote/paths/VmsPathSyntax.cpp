/*
 * Takes VMS paths apart and builds them up by cutting the text at the first '[' and the ']' after
 * it. Splitting drops the node, checks for a device and brackets, and yields two strings or a list
 * of items, root first. In the other direction a directory name goes in before the ']' and a file
 * name after it. An item with an empty path stands for the device itself, and a negative version
 * means none.
 */
#include "src/connection/remote/paths/VmsPathSyntax.h"

#include <algorithm>
#include <limits>

#include "src/connection/remote/dates/ListingScanner.h"

namespace VMS {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// Cuts through the first "::", so "N::DEV:[A]" becomes "DEV:[A]". This must run before
// HasDirectory, whose search for the first ':' would otherwise stop inside the node mark.
std::string_view DropNode(std::string_view text) {
    const std::size_t node = text.find("::");
    return node == std::string_view::npos ? text : text.substr(node + 2);
}

// A device and a bracketed directory: ':' at index 1 or later, then '[' and a ']' after it.
bool HasDirectory(std::string_view text, std::size_t& open, std::size_t& close) {
    const std::size_t colon = text.find(':');
    open = text.find('[');
    close = open == std::string_view::npos ? open : text.find(']', open);
    return colon != std::string_view::npos && colon >= 1 && open != std::string_view::npos &&
           close != std::string_view::npos;
}

}  // namespace

bool IsRelativePath(std::string_view text) {
    return !text.empty() && text.find('[') == std::string_view::npos;
}

std::ptrdiff_t AppendPath(std::string& path, std::string_view name, bool isDirectory,
                          char separator) {
    if (name.empty()) {
        return static_cast<std::ptrdiff_t>(path.size());
    }
    if (!isDirectory) {
        path.append(name);
        return static_cast<std::ptrdiff_t>(path.size());
    }
    // A directory goes inside the brackets: for "DEV:[A]" plus "B" the list is "A", the path is
    // cut to "DEV:[" and then rebuilt as "DEV:[A.B]". Text after the old ']' is dropped, and an
    // empty path becomes "[B]".
    std::string list;
    if (path.empty()) {
        path = "[";
    } else {
        const std::size_t open = path.find('[');
        const std::size_t close = open == std::string::npos ? open : path.find(']', open);
        if (close == std::string::npos) {
            return -1;
        }
        list = path.substr(open + 1, close - open - 1);
        path.erase(open + 1);
    }
    const std::size_t nameOpen = name.find('[');
    if (nameOpen != std::string_view::npos) {
        const std::size_t nameClose = name.find(']', nameOpen);
        if (nameClose == std::string_view::npos) {
            return -1;
        }
        name = name.substr(nameOpen + 1, nameClose - nameOpen - 1);
        if (name.empty()) {
            return static_cast<std::ptrdiff_t>(path.size());
        }
    }
    // An empty list gets no separator, so "DEV:[]" plus "A" becomes "DEV:[A]", not "DEV:[.A]".
    if (!list.empty()) {
        path.append(list);
        path.push_back(separator);
    }
    path.append(name);
    path.push_back(']');
    return static_cast<std::ptrdiff_t>(path.size());
}

void SplitPath(std::string_view text, std::string& directory, std::string& name, char separator) {
    directory.clear();
    name.clear();
    // Trimming comes first because a trailing space would otherwise count as a file name in the
    // test for text after the ']'.
    text = DropNode(Trim(text));
    std::size_t open = 0;
    std::size_t close = 0;
    if (!HasDirectory(text, open, close)) {
        return;
    }
    if (close + 1 < text.size()) {
        directory.assign(text.substr(0, close + 1));
        name.assign(text.substr(close + 1));
        return;
    }
    // With nothing after the ']', the last directory becomes the name: "DEV:[A.B]" gives "DEV:[A]"
    // and "B".
    const std::string_view list = Trim(text.substr(open + 1, close - open - 1));
    const std::size_t last = list.rfind(separator);
    directory.assign(text.substr(0, open + 1));
    if (last != std::string_view::npos && last >= 1) {
        directory.append(list.substr(0, last));
        name.assign(list.substr(last + 1));
    }
    directory.push_back(']');
}

bool MakeRootItem(std::string_view path, FileAttributes& item) {
    item.Clear();
    item.attributes = kAttributeDirectory;
    item.SetName(path.substr(0, path.find(':')));
    return true;
}

bool PathToComponents(std::string_view path, std::vector<FileAttributes>& components,
                      char separator) {
    components.clear();
    const std::string_view text = DropNode(path);
    std::size_t open = 0;
    std::size_t close = 0;
    if (path.empty() || !HasDirectory(text, open, close)) {
        return false;
    }
    FileAttributes root;
    MakeRootItem(text, root);
    components.push_back(root);
    // `built` is the path of the next component and grows one level per round. "DEV:[A.B]X.TXT;3"
    // gives DEV, then A in "DEV:[]", B in "DEV:[A]" and X.TXT in "DEV:[A.B]".
    std::string built(text.substr(0, text.find(':') + 1));
    built.append("[]");
    const std::string_view list = text.substr(open + 1, close - open - 1);
    std::size_t at = 0;
    while (at < list.size()) {
        // The clamp turns npos into the end of the list, and the length test below skips empty
        // parts, as in "A..B".
        const std::size_t end = std::min(list.find(separator, at), list.size());
        if (end > at) {
            FileAttributes component;
            component.attributes = kAttributeDirectory;
            component.SetPath(built);
            component.SetName(list.substr(at, end - at));
            components.push_back(std::move(component));
            AppendPath(built, list.substr(at, end - at), true, separator);
        }
        at = end + 1;
    }
    FileAttributes file;
    // The result is ignored and the name tested instead: "X.TXT" without ';' adds no file, whereas
    // "X.TXT;" does, because the name is set before the digits are read.
    ParseVmsNameField(text.substr(close + 1), file);
    if (!file.GetName().empty()) {
        file.SetPath(built);
        components.push_back(std::move(file));
    }
    return true;
}

bool GetFullPath(const FileAttributes& item, std::string& result, char separator) {
    // An empty path marks a root from MakeRootItem, so DEV is written as "DEV:[]".
    if (item.GetPath().empty()) {
        result = item.GetName() + ":[]";
        return true;
    }
    result = item.GetPath();
    AppendPath(result, item.GetName(), item.IsDirectory(), separator);
    if (!item.IsDirectory() && item.version >= 0) {
        result += ';' + std::to_string(item.version);
    }
    return true;
}

void GetDisplayPathParts(const FileAttributes& item, std::string& directory, std::string& name) {
    directory = item.GetPath();
    name = item.GetName();
    if (item.IsDirectory()) {
        // Puts back the ".DIR" that ParseVmsNameField removes. The ';' stays even without a
        // version, as in "B.DIR;".
        name += ".DIR;";
        if (item.version >= 0) {
            name += std::to_string(item.version);
        }
    } else if (item.version >= 0) {
        name += ';' + std::to_string(item.version);
    }
}

int ParseVmsNameField(std::string_view line, FileAttributes& item) {
    item.Clear();
    const std::size_t semicolon = line.find(';');
    if (semicolon == std::string_view::npos || semicolon == 0 ||
        semicolon > static_cast<std::size_t>(std::numeric_limits<int>::max() - 32)) {
        return -1;
    }
    const std::string_view before = line.substr(0, semicolon);
    // At least one character must precede ".DIR", so ".DIR;1" is a file. Case matters in the
    // comparison.
    if (before.size() >= 5 && before.substr(before.size() - 4) == ".DIR") {
        item.attributes = kAttributeDirectory;
        item.SetName(before.substr(0, before.size() - 4));
    } else {
        item.attributes = kAttributeFile;
        item.SetName(before);
    }
    std::size_t at = semicolon + 1;
    while (at < line.size() && ListingScanner::IsSpace(line[at])) {
        ++at;
    }
    const std::size_t digits = at;
    int64_t version = 0;
    while (at < line.size() && ListingScanner::IsDigit(line[at])) {
        version = version * 10 + (line[at] - '0');
        // Testing after each digit keeps the 64-bit value from overflowing, however long the run
        // of digits is.
        if (version > std::numeric_limits<int32_t>::max()) {
            return -1;
        }
        ++at;
    }
    if (at == digits) {
        return -1;
    }
    item.version = static_cast<int32_t>(version);
    // For "README.TXT;12 5" the ';' is at index 10 and the digits at 11 and 12, so this returns
    // 13.
    return static_cast<int>(at);
}

}  // namespace VMS
