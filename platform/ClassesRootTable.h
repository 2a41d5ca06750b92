#pragma once
// HKEY_CLASSES_ROOT, served read-only: one key per file name extension of the system's media-type
// table (MimeTypes.h), ".txt" with its default value and its "Content Type" both the media type
// ("text/plain"), so the type stands as the extension's prog-id. A machine hive file that holds
// SOFTWARE\Classes takes precedence over the whole table, so a test or an administrator can pin
// the associations.

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/HiveTree.h"
#include "platform/MimeTypes.h"

namespace platform {

inline constexpr std::string_view kMachineClassesKeyPath = "SOFTWARE\\Classes";

// The table's root key (nameless) with a key per entry.
std::unique_ptr<hive::KeyNode> buildClassesRootTable(const std::vector<MimeTypeEntry>& entries);

// The table from the file at mimeTypesPath(), whose keys are made as they are first asked for:
// a run mostly reads a few of the thousands. Empty when the file cannot be read.
class ClassesRootTable {
  public:
    explicit ClassesRootTable(std::vector<MimeTypeEntry> entries);

    // The root with at least the keys a path that begins with these names needs: the first
    // name's key, or every key for the root itself (which enumerates them).
    hive::KeyNode& rootFor(std::span<const std::string_view> names);

  private:
    void make(const MimeTypeEntry& entry);

    std::vector<MimeTypeEntry> entries_;  // by extension, case ignored; made ones are dropped
    std::unique_ptr<hive::KeyNode> root_;
};

std::unique_ptr<ClassesRootTable> loadClassesRootTable();

// The key that serves as the root: the machine hive's SOFTWARE\Classes when it holds that key,
// else table.
hive::KeyNode& classesRootKey(hive::HiveTree& machine, hive::KeyNode& table);

}  // namespace platform
