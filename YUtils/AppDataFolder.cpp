/*
 * Tries the environment first and returns early on an absolute value; only then looks up the home
 * folder, and an empty one fails before `folder` is touched.
 */
#include "YUtils/AppDataFolder.h"

#include <cstdlib>

#include "platform/HomeFolder.h"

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
    const std::string home = platform::homeFolder();
    if (home.empty()) {
        return false;
    }
    folder = home;
    // The root already ends in a slash: "/" gives "/.local/share", not "//.local/share".
    if (folder != "/") {
        folder += '/';
    }
    folder += ".local/share";
    return true;
}
