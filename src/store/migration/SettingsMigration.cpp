/*
 * Moves settings and session database files from an older product's registry key and folder to new
 * ones. The procedure finds both installation folders first, then locates the database by a base
 * path to which ".dat" and ".idx" are added, copies the files, and copies the registry last. That
 * order matters: the registry step needs the database's new path, and a cancelled folder choice
 * must return before anything has been written. A failed file copy is remembered in the result but
 * does not stop the registry step.
 */
#include "src/store/migration/SettingsMigration.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "YUtils/AppDataFolder.h"
#include "YUtils/AsciiText.h"
#include "platform/Registry.h"
#include "src/store/migration/DatabaseFileCopy.h"
#include "src/store/migration/RegistryTreeCopy.h"

namespace {

using platform::RegRoot;

constexpr const char* kDatabaseValue = "Session Database Path";

// The machine-wide entry wins; the current user's is read only when the first comes back empty,
// which covers an unreadable or non-text value too.
std::string InstallFolder(const std::string& key) {
    const std::string install = key + "\\Install";
    std::string folder = ReadRegistryString(RegRoot::LocalMachine, install, "Main Directory");
    if (folder.empty()) {
        folder = ReadRegistryString(RegRoot::CurrentUser, install, "Main Directory");
    }
    return folder;
}

std::string WithoutTrailingSlash(std::string path) {
    // The size test keeps "/" itself from becoming empty; "/opt/app//" becomes "/opt/app".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string FolderOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool FileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Copying a key into itself or below itself would read what it writes.
bool Overlaps(const std::string& oldKey, const std::string& newKey) {
    const std::string_view inner = newKey.size() >= oldKey.size() ? newKey : oldKey;
    const std::string_view outer = newKey.size() >= oldKey.size() ? oldKey : newKey;
    // The separator test keeps siblings apart: "Software\A" overlaps "software\a\B", but not
    // "Software\AB", where the character after the common part is "B".
    return EqualsNoCase(inner.substr(0, outer.size()), outer) &&
           (inner.size() == outer.size() || inner[outer.size()] == '\\');
}

// Where the database goes: the new installation folder when the database is kept in the old one,
// otherwise a folder the user picks; nullopt when the user cancels.
std::optional<std::string> ChooseTargetFolder(const std::string& oldDatabasePath,
                                              const std::string& oldInstall,
                                              const std::string& newInstall,
                                              MigrationPrompts& prompts) {
    // A plain, case-sensitive text comparison: with "/opt/old/" as the old installation,
    // "/opt/old/db" matches and the user is not asked, while "/opt/old/data/db" leads to the
    // folder picker.
    if (FolderOf(oldDatabasePath) == WithoutTrailingSlash(oldInstall)) {
        return WithoutTrailingSlash(newInstall);
    }
    std::string start;
    if (!GetAppDataFolder(start) || start.empty()) {
        start = newInstall;
    }
    std::optional<std::string> chosen =
        prompts.ChooseFolder("Select directory location for migrated session database", start);
    if (!chosen) {
        return std::nullopt;
    }
    return WithoutTrailingSlash(*chosen);
}

}  // namespace

std::string OldSettingsKey() {
    platform::RegistryKey key;
    // The open only probes for the key, and any failure selects the other name. The result has no
    // root, so callers combine it with either the machine or the user root.
    if (platform::RegistryKey::open(RegRoot::LocalMachine, "SOFTWARE\\Zandrell\\Brevant", false,
                                    key) != platform::kRegOk) {
        return "Software\\Zandrell Technologies\\Brevant";
    }
    return "Software\\Zandrell\\Brevant";
}

bool CopyRegistrySettings(const std::string& oldKey, const std::string& newKey,
                          const std::string& newDatabasePath) {
    if (Overlaps(oldKey, newKey)) {
        return false;
    }
    platform::RegistryKey source;
    platform::RegistryKey target;
    // The source is opened first, so a missing old key fails before the new key is created.
    if (platform::RegistryKey::open(RegRoot::CurrentUser, oldKey, false, source) !=
            platform::kRegOk ||
        platform::RegistryKey::create(RegRoot::CurrentUser, newKey, target) != platform::kRegOk) {
        return false;
    }
    if (!CopyRegistryKeyTree(source, target, true)) {
        return false;
    }
    if (newDatabasePath.empty()) {
        return true;
    }
    // This must follow the tree copy, which brings the old database path along in "Global" and
    // would otherwise overwrite the new one.
    platform::RegistryKey global;
    return target.createSubKey("Global", global) == platform::kRegOk &&
           global.setString(kDatabaseValue, newDatabasePath) == platform::kRegOk;
}

bool MigrateToFerrowyn(const std::string& newKey, MigrationPrompts& prompts) {
    using Icon = MigrationPrompts::Icon;
    const std::string oldKey = OldSettingsKey();
    const std::string oldInstall = InstallFolder(oldKey);
    const std::string newInstall = InstallFolder(newKey);
    if (oldInstall.empty()) {
        prompts.Tell(
            "Could not determine the Brevant installation directory\nMigration terminated.",
            Icon::Information);
        return false;
    }
    if (newInstall.empty()) {
        prompts.Tell(
            "Could not determine the Ferrowyn installation directory\nMigration terminated.",
            Icon::Information);
        return false;
    }

    std::string oldDatabasePath =
        ReadRegistryString(RegRoot::CurrentUser, oldKey + "\\Global", kDatabaseValue);
    // Without a stored path the database is assumed to be in the old installation folder, so the
    // target is then the new installation folder and no picker appears.
    if (oldDatabasePath.empty()) {
        oldDatabasePath = WithoutTrailingSlash(oldInstall) + "/Brevant";
    }

    // Stays true when the database files are merely absent: skipping them does not count as a
    // failure.
    bool result = true;
    // Only a database that is in place is named in the new settings: missing or failed files
    // leave the copied settings as they were.
    std::string newDatabasePath;
    // Both files must exist; one without the other is treated as no database.
    if (!FileExists(oldDatabasePath + ".dat") || !FileExists(oldDatabasePath + ".idx")) {
        prompts.Tell("Could not find session database files in\n\n" + oldDatabasePath +
                         "\n\nSession database files will not be migrated",
                     Icon::Exclamation);
    } else {
        const std::optional<std::string> targetFolder =
            ChooseTargetFolder(oldDatabasePath, oldInstall, newInstall, prompts);
        if (!targetFolder) {
            prompts.Tell(
                "Migration is being terminated.\nNo files or Registry settings where migrated.",
                Icon::Information);
            return false;
        }
        if (CopyDatabaseFiles(oldDatabasePath, *targetFolder)) {
            newDatabasePath = MigratedDatabasePath(*targetFolder);
        } else {
            prompts.Tell("Failed to migrate one or more files\nFrom: " + oldDatabasePath +
                             "\nTo: " + *targetFolder,
                         Icon::Information);
            result = false;
        }
    }

    // The flush runs only after a successful copy. Database files already copied stay in place
    // when either step fails.
    if (!CopyRegistrySettings(oldKey, newKey, newDatabasePath) ||
        platform::flushRegistry() != platform::kRegOk) {
        prompts.Tell("Failed to migrate one or more Registry entries", Icon::Information);
        result = false;
    }
    return result;
}
