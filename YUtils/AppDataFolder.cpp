#include "YUtils/AppDataFolder.h"

#include <cstdlib>
#include <string_view>

namespace {

// Relative values are ignored, as the base-directory convention says.
bool IsAbsolute(const char* value) {
    return value != nullptr && value[0] == '/';
}

}  // namespace

bool GetAppDataFolder(std::string& folder) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (IsAbsolute(dataHome)) {
        folder = dataHome;
        return true;
    }
    const char* home = std::getenv("HOME");
    if (!IsAbsolute(home)) {
        return false;
    }
    std::string_view base(home);
    while (base.size() > 1 && base.back() == '/') {
        base.remove_suffix(1);
    }
    folder.assign(base);
    if (folder != "/") {
        folder += '/';
    }
    folder += ".local/share";
    return true;
}
