#pragma once
// Copying a registry key's values and subkeys into another key, for the settings migration.

#include <string>
#include <string_view>

#include "platform/Registry.h"

// Each value of `source` with its name, type and data, in index order, into `target`. False at
// the first value that cannot be read or written.
bool CopyRegistryValues(const platform::RegistryKey& source, platform::RegistryKey& target);

// The values, then the subkeys in index order, each made (or opened) in `target` and copied with
// everything below it. At the top level only "File Types", "Global" and "Recent File List" are
// taken. False at the first failure; what was copied before stays.
bool CopyRegistryKeyTree(const platform::RegistryKey& source, platform::RegistryKey& target,
                         bool topLevel);

// The text value `name` of `root`\`subKey`; empty when it cannot be read or is not text.
std::string ReadRegistryString(platform::RegRoot root, std::string_view subKey,
                               std::string_view name);
