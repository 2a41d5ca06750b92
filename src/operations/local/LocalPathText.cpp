#include "src/operations/local/LocalPathText.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "src/operations/local/LocalItemPath.h"
#include "src/util/local/LocalPaths.h"

void SplitLocalPath(std::string_view path, std::string& directory, std::string& name) {
    SplitPath(path, directory, name);
}

std::size_t JoinPath(std::string& path, std::string_view name) {
    return AppendPathElement(path, name);
}

bool IsRelativeLocalPath(std::string_view text) {
    return !text.empty() && text.front() != '/';
}

bool MakeAbsoluteLocalPath(std::string_view path, std::string_view base, std::string& result) {
    result.clear();
    if (path.empty()) {
        return false;
    }
    if (!IsRelativeLocalPath(path)) {
        result.assign(path);
        return true;
    }
    // "." and ".." resolve against the base too: "../x" names a file beside the base folder.
    if (!ResolveLocalItemPath(path, base, result)) {
        result.clear();
        return false;
    }
    if (path.back() == '/' && result != "/") {
        result.push_back('/');
    }
    return true;
}

bool GetCurrentDirectoryPath(std::string& path) {
    path.clear();
    std::vector<char> buffer(256);
    // Grows until the path fits; the kernel refuses paths beyond its own limit.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20)) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    path.assign(buffer.data());
    // Linux marks a directory that cannot be reached from the root ("(unreachable)/...").
    if (path.empty() || path.front() != '/') {
        path.clear();
        return false;
    }
    return true;
}
