#pragma once
// One task of a synchronize profile: a named direction with the paths it compares, each path
// local (empty session path) or on the server of a stored session. Stored as a registry key
// named by the task, with "Sources\Source<n>" and "Targets\Target<n>" below it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

// A name that opens or creates exactly one key below its parent: not empty (that would be the
// parent itself) and without a '\' (that would be a path to a deeper key).
bool IsSingleKeyName(std::string_view name);

struct SynchronizeSource {
    std::string sessionPath;
    // May end in a wildcard mask.
    std::string fileObjectPath;
    int32_t includeSubdirectories = 1;

    bool operator==(const SynchronizeSource&) const = default;

    // From the subkey `keyName` of parent; a key that does not open leaves the defaults.
    void Load(const platform::RegistryKey& parent, const std::string& keyName);
    // Into the subkey "Source<index>"; false when it cannot be created.
    bool Save(const platform::RegistryKey& parent, int index) const;
};

struct SynchronizeTarget {
    std::string sessionPath;
    std::string fileObjectPath;

    bool operator==(const SynchronizeTarget&) const = default;

    void Load(const platform::RegistryKey& parent, const std::string& keyName);
    // Into the subkey "Target<index>".
    bool Save(const platform::RegistryKey& parent, int index) const;
};

struct SynchronizeTask {
    enum Direction : int32_t { kUpload = 0, kDownload = 1, kBothWays = 2 };

    std::string name;
    int32_t type = kUpload;
    std::vector<SynchronizeSource> sources;
    std::vector<SynchronizeTarget> targets;

    bool operator==(const SynchronizeTask&) const = default;

    void Reset();
    // Appends every subkey of "Sources" and "Targets" in the order they enumerate, whatever
    // their names; a stored "Name" replaces the name only when it is not empty.
    void Load(const platform::RegistryKey& parent, const std::string& keyName);
    // Into the subkey named by the task. A task whose name is not a single key name is not
    // saved (false). Keys of sources and targets beyond the current counts are left as they are.
    bool Save(const platform::RegistryKey& parent) const;
};
