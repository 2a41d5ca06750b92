/*
 * Copies registry values and subkeys from one key to another, depth first, with each key's values
 * written before its subkeys are visited. The first failure ends the whole copy with false, and
 * what was already written stays in the target. A separate helper reads a single string.
 */
#include "src/store/migration/RegistryTreeCopy.h"

#include <array>

#include "YUtils/AsciiText.h"

namespace {

constexpr std::array<std::string_view, 3> kTopLevelSubKeys = {"File Types", "Global",
                                                              "Recent File List"};

// Registry key names ignore case, so "global" must match "Global".
bool TakenAtTopLevel(std::string_view name) {
    for (std::string_view taken : kTopLevelSubKeys) {
        if (EqualsNoCase(name, taken)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Running out of items is the only successful end. Values found only in the target are left as
// they are.
bool CopyRegistryValues(const platform::RegistryKey& source, platform::RegistryKey& target) {
    for (uint32_t index = 0;; ++index) {
        std::string name;
        platform::RegValue value;
        const uint32_t read = source.enumValue(index, name, &value);
        if (read == platform::kRegNoMoreItems) {
            return true;
        }
        if (read != platform::kRegOk || target.setValue(name, value) != platform::kRegOk) {
            return false;
        }
    }
}

bool CopyRegistryKeyTree(const platform::RegistryKey& source, platform::RegistryKey& target,
                         bool topLevel) {
    if (!CopyRegistryValues(source, target)) {
        return false;
    }
    for (uint32_t index = 0;; ++index) {
        std::string name;
        const uint32_t read = source.enumSubKey(index, name);
        if (read == platform::kRegNoMoreItems) {
            return true;
        }
        if (read != platform::kRegOk) {
            return false;
        }
        if (topLevel && !TakenAtTopLevel(name)) {
            continue;
        }
        platform::RegistryKey sourceSub;
        platform::RegistryKey targetSub;
        // The source is opened first, so a subkey that cannot be read leaves no empty key in the
        // target. Passing false lifts the name filter below the first level.
        if (source.openSubKey(name, false, sourceSub) != platform::kRegOk ||
            target.createSubKey(name, targetSub) != platform::kRegOk ||
            !CopyRegistryKeyTree(sourceSub, targetSub, false)) {
            return false;
        }
    }
}

// A missing key and an unreadable value both give an empty string, which callers cannot tell from
// a stored empty one.
std::string ReadRegistryString(platform::RegRoot root, std::string_view subKey,
                               std::string_view name) {
    platform::RegistryKey key;
    if (platform::RegistryKey::open(root, subKey, false, key) != platform::kRegOk) {
        return std::string();
    }
    return key.getString(name).value_or(std::string());
}
