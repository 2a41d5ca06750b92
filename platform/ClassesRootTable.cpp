/*
 * Splits the key path once, on first use, but searches the hive at every call, so a key added or
 * removed later is noticed.
 */
#include "platform/ClassesRootTable.h"

#include <string>
#include <vector>

namespace platform {

hive::KeyNode& classesRootKey(hive::HiveTree& machine, hive::KeyNode& empty) {
    static const std::vector<std::string> kPath = [] {
        std::vector<std::string> path;
        hive::splitKeyPath(kMachineClassesKeyPath, path);
        return path;
    }();
    hive::KeyNode* pinned = machine.find(kPath);
    return pinned != nullptr ? *pinned : empty;
}

}  // namespace platform
