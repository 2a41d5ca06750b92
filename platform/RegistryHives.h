#pragma once
// The process's two hives: loaded from their files on first use, changed in memory, and written
// back by flush() only when this process changed them.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ClassesRootTable.h"
#include "platform/HiveJournal.h"
#include "platform/HiveTree.h"
#include "platform/Registry.h"

namespace platform::hive {

struct Hive {
    bool loaded = false;
    bool notAHive = false;  // the file is something else: never written in this process
    std::string path;       // the file it was loaded from, and is written back to
    HiveTree tree;
    HiveJournal journal;
    std::set<HiveNoticeKind> noticed;  // each kind is told once
};

class RegistryHives {
  public:
    static RegistryHives& instance();

    // The registry is used from the main thread; the lock only keeps a stray caller safe.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    // The hive of a root, loaded on first use; nullptr for ClassesRoot, a read-only table.
    // Callers hold the lock.
    Hive* hive(RegRoot root);
    // The key that HKEY_CLASSES_ROOT serves (ClassesRootTable.h). Callers hold the lock.
    KeyNode& classesRoot();

    // Counts the changes that can make a key path lead elsewhere (keys made or removed, a reset),
    // so an open handle knows when the key it found last may be gone. Callers hold the lock.
    uint64_t generation() const { return generation_; }
    void keysChanged() { ++generation_; }

    // Callers hold the lock.
    uint32_t flush();
    void reset();
    std::vector<HiveNotice> takeNotices();

  private:
    std::mutex mutex_;
    Hive user_;
    Hive machine_;
    KeyNode noClasses_{std::string()};  // served when the machine hive holds no classes
    std::vector<HiveNotice> notices_;
    uint64_t generation_ = 1;
};

// The section prefix of a hive's file: "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
const char* rootName(RegRoot root);

// Replays the hive's journal onto its file as it is now, under the file's lock; notices go to
// notices.
uint32_t flushHive(Hive& hive, RegRoot root, std::vector<HiveNotice>& notices);

}  // namespace platform::hive
