#include "platform/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string absoluteOrEmpty(const char* path) {
    if (path == nullptr || path[0] != '/') {
        return {};
    }
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string passwordDatabaseHome() {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    // An entry larger than the system's hint asks for more room; a bound keeps a broken
    // database from asking for ever.
    for (int tries = 0; tries < 6; ++tries) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found != nullptr ? absoluteOrEmpty(found->pw_dir) : std::string();
    }
    return {};
}

}  // namespace

std::string homeFolder() {
    std::string home = absoluteOrEmpty(std::getenv("HOME"));
    return home.empty() ? passwordDatabaseHome() : home;
}

}  // namespace platform
