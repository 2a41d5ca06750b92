/*
 * Works out each hive's path from the environment on every call; load() stores the result, so a
 * variable changed later has no effect until a reset.
 */
#include <cstdlib>

#include "platform/HomeFolder.h"
#include "platform/Registry.h"

namespace platform {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty variables look the same to the callers, and both lead to the default.
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string userHivePath() {
    std::string path = environment("BREVANT_USER_HIVE");
    if (!path.empty()) {
        return path;
    }
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') {
        std::string home = homeFolder();
        if (home.empty()) {
            // With no home folder the path is empty: load() then reads nothing and flushHive()
            // reports a write failure.
            return {};
        }
        config = home + "/.config";
    }
    return config + "/brevant/user.reg";
}

std::string machineHivePath() {
    std::string path = environment("BREVANT_MACHINE_HIVE");
    return path.empty() ? std::string("/etc/brevant/machine.reg") : path;
}

}  // namespace platform
