#include "platform/RegistryHives.h"

#include <chrono>

#include "platform/HiveFile.h"
#include "platform/HiveText.h"

namespace platform::hive {
namespace {

constexpr std::chrono::milliseconds kLockTimeout{10000};

void load(Hive& hive, RegRoot root) {
    hive.path = root == RegRoot::CurrentUser ? userHivePath() : machineHivePath();
    hive.loaded = true;
    std::string text;
    // An unreadable file is an empty hive; flush refuses to overwrite it (it re-reads first).
    if (!hive.path.empty() && readHiveFile(hive.path, text) == HiveReadResult::Ok) {
        hive.tree = std::move(parseHive(text, rootName(root)).tree);
    }
}

}  // namespace

const char* rootName(RegRoot root) {
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

RegistryHives& RegistryHives::instance() {
    static RegistryHives hives;
    return hives;
}

Hive* RegistryHives::hive(RegRoot root) {
    Hive* hive = nullptr;
    switch (root) {
        case RegRoot::CurrentUser:
            hive = &user_;
            break;
        case RegRoot::LocalMachine:
            hive = &machine_;
            break;
        case RegRoot::ClassesRoot:
            return nullptr;
    }
    if (hive != nullptr && !hive->loaded) {
        load(*hive, root);
    }
    return hive;
}

uint32_t RegistryHives::flush() {
    uint32_t result = kRegOk;
    for (auto [hive, root] :
         {std::pair{&user_, RegRoot::CurrentUser}, std::pair{&machine_, RegRoot::LocalMachine}}) {
        if (hive->loaded && !hive->journal.empty() && flushHive(*hive, root) != kRegOk) {
            result = kRegWriteFault;
        }
    }
    return result;
}

void RegistryHives::reset() {
    user_ = Hive{};
    machine_ = Hive{};
}

uint32_t flushHive(Hive& hive, RegRoot root) {
    if (hive.path.empty() || !createParentFolders(hive.path)) {
        return kRegWriteFault;
    }
    std::optional<HiveFileLock> lock = HiveFileLock::acquire(hive.path + ".lock", kLockTimeout);
    if (!lock) {
        return kRegWriteFault;
    }
    std::string text;
    HiveTree current;
    switch (readHiveFile(hive.path, text)) {
        case HiveReadResult::Ok:
            current = std::move(parseHive(text, rootName(root)).tree);
            break;
        case HiveReadResult::Missing:
            break;
        case HiveReadResult::Failed:
            return kRegWriteFault;  // never replace a file we could not read
    }
    hive.journal.applyTo(current);
    if (!replaceFileAtomically(hive.path, formatHive(current, rootName(root)))) {
        return kRegWriteFault;
    }
    hive.journal.clear();
    return kRegOk;
}

}  // namespace platform::hive
