/*
 * Keeps the two hives in memory and carries them between file and tree. The first hive() call for
 * a root parses its file into Hive::tree, and flush() later hands each loaded hive with a
 * non-empty journal to flushHive(), which replays that journal onto a fresh read of the file.
 * Notices from both loading and flushing gather in one list until takeNotices() empties it.
 */
#include "platform/RegistryHives.h"

#include <chrono>
#include <utility>

#include "platform/ClassesRootTable.h"
#include "platform/HiveFile.h"
#include "platform/HiveText.h"

namespace platform::hive {
namespace {

constexpr std::chrono::milliseconds kLockTimeout{10000};

// The insert succeeds only the first time a kind is seen, so repeated failed flushes add one
// notice; reset() replaces the Hive and so lets it be told again.
void notice(Hive& hive, HiveNoticeKind kind, std::vector<HiveNotice>& notices) {
    if (hive.noticed.insert(kind).second) {
        notices.push_back({kind, hive.path});
    }
}

// The loaded mark is set before the read and stays set whatever the outcome, so a missing or
// unreadable file is not tried again on later calls.
void load(Hive& hive, RegRoot root, std::vector<HiveNotice>& notices) {
    hive.path = root == RegRoot::CurrentUser ? userHivePath() : machineHivePath();
    hive.loaded = true;
    std::string text;
    // An unreadable file is an empty hive; flush refuses to overwrite it (it re-reads first).
    if (!hive.path.empty() && readHiveFile(hive.path, text) == HiveReadResult::Ok) {
        ParsedHive parsed = parseHive(text, rootName(root));
        if (!parsed.isHive) {
            hive.notAHive = true;
            notice(hive, HiveNoticeKind::NotAHive, notices);
        }
        hive.tree = std::move(parsed.tree);
    }
}

uint32_t writeFailed(Hive& hive, std::vector<HiveNotice>& notices) {
    notice(hive, HiveNoticeKind::WriteFailed, notices);
    return kRegWriteFault;
}

}  // namespace

// Parsing and formatting both take the prefix from here and must agree, or a written hive would
// not read back.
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
        load(*hive, root, notices_);
    }
    return hive;
}

KeyNode& RegistryHives::classesRoot() {
    // Asking for LocalMachine never yields nullptr, and it loads the machine hive if needed, so
    // the dereference holds.
    return classesRootKey(hive(RegRoot::LocalMachine)->tree, noClasses_);
}

uint32_t RegistryHives::flush() {
    uint32_t result = kRegOk;
    for (auto [hive, root] :
         {std::pair{&user_, RegRoot::CurrentUser}, std::pair{&machine_, RegRoot::LocalMachine}}) {
        // A failure in one hive is remembered but does not keep the other from being written.
        if (hive->loaded && !hive->journal.empty() && flushHive(*hive, root, notices_) != kRegOk) {
            result = kRegWriteFault;
        }
    }
    return result;
}

void RegistryHives::reset() {
    user_ = Hive{};
    machine_ = Hive{};
    notices_.clear();
    // The assignments above destroy the old trees, so nodes cached in open handles dangle; raising
    // the generation makes handles look their key up again. It is not set back to 1, which could
    // match an old cached number.
    keysChanged();
}

std::vector<HiveNotice> RegistryHives::takeNotices() {
    return std::exchange(notices_, {});
}

// The merged tree goes only to the file: hive.tree is not refreshed, so changes by other processes
// stay unseen here until a reset.
uint32_t flushHive(Hive& hive, RegRoot root, std::vector<HiveNotice>& notices) {
    if (hive.notAHive) {
        return kRegOk;  // left alone on purpose; told when it was loaded
    }
    // A linked hive is written where the link points, and locked there too, so every path that
    // leads to the file takes the same lock.
    std::string target;
    if (hive.path.empty() || !createParentFolders(hive.path) || !resolveLinks(hive.path, target) ||
        !createParentFolders(target)) {
        return writeFailed(hive, notices);
    }
    // The lock sits on a separate file because the rename replaces the target itself. It is held
    // until return, covering the read, merge and replacement.
    std::optional<HiveFileLock> lock = HiveFileLock::acquire(target + ".lock", kLockTimeout);
    if (!lock) {
        return writeFailed(hive, notices);
    }
    std::string text;
    HiveTree current;
    switch (readHiveFile(target, text)) {
        case HiveReadResult::Ok: {
            ParsedHive parsed = parseHive(text, rootName(root));
            if (!parsed.isHive) {
                // Replaced by something else since we read it: still never written over.
                hive.notAHive = true;
                notice(hive, HiveNoticeKind::NotAHive, notices);
                return kRegOk;
            }
            if (isReadOnlyFile(target)) {
                notice(hive, HiveNoticeKind::ReadOnly, notices);
                // The journal is kept, so a later flush writes these changes if the file has
                // become writable.
                return kRegOk;
            }
            current = std::move(parsed.tree);
            break;
        }
        // The tree stays empty, so the new file is built from the journal alone.
        case HiveReadResult::Missing:
            break;
        case HiveReadResult::Failed:
            return writeFailed(hive, notices);  // never replace a file we could not read
    }
    hive.journal.applyTo(current);
    if (!replaceFileAtomically(target, formatHive(current, rootName(root)))) {
        return writeFailed(hive, notices);
    }
    // Cleared only after the replacement succeeded; every earlier return leaves the changes
    // pending.
    hive.journal.clear();
    return kRegOk;
}

}  // namespace platform::hive
