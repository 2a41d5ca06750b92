#pragma once
// HKEY_CLASSES_ROOT, served read-only: one key per file name extension of the system's media-type
// table (MimeTypes.h), ".txt" with its default value and its "Content Type" both the media type
// ("text/plain"), so the type stands as the extension's prog-id. A machine hive file that holds
// SOFTWARE\Classes takes precedence over the whole table, so a test or an administrator can pin
// the associations.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/HiveTree.h"
#include "platform/MimeTypes.h"

namespace platform {

inline constexpr std::string_view kMachineClassesKeyPath = "SOFTWARE\\Classes";

// The table's root key (nameless) with a key per entry.
std::unique_ptr<hive::KeyNode> buildClassesRootTable(const std::vector<MimeTypeEntry>& entries);

// The table from the file at mimeTypesPath(); an empty root when it cannot be read.
std::unique_ptr<hive::KeyNode> loadClassesRootTable();

// The key that serves as the root: the machine hive's SOFTWARE\Classes when it holds that key,
// else table.
hive::KeyNode& classesRootKey(hive::HiveTree& machine, hive::KeyNode& table);

}  // namespace platform
