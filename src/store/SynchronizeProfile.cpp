/*
 * Moves a profile between memory and a registry key below a section, with one subkey per task.
 * Load and Save handle the profile's own value and leave each task's contents to SynchronizeTask.
 */
#include "src/store/SynchronizeProfile.h"

#include "src/store/RegistryValueRead.h"

SynchronizeProfile::SynchronizeProfile(const CTCTreeRegistryKey& key) {
    SetName(key.GetName());
    SetKeyIds(key.GetId(), key.GetParentId());
}

// The name and ids are kept, so after a failed Load the profile still bears the requested name.
void SynchronizeProfile::Reset() {
    ignoreCase = 1;
    defaultTransferType = -1;
    overwriteMode = -1;
    tasks.clear();
}

void SynchronizeProfile::Load(const ProfileSection& section, const std::string& keyName) {
    SetName(keyName);
    platform::RegistryKey sectionKey;
    platform::RegistryKey key;
    // The name is tested before anything is opened, and the section key must open before its
    // subkey can.
    if (!IsSingleKeyName(keyName) ||
        platform::RegistryKey::open(section.root, section.keyPath, false, sectionKey) !=
            platform::kRegOk ||
        sectionKey.openSubKey(keyName, false, key) != platform::kRegOk) {
        Reset();
        return;
    }
    std::string taskKeyName;
    for (uint32_t index = 0; key.enumSubKey(index, taskKeyName) == platform::kRegOk; ++index) {
        SynchronizeTask task;
        task.Load(key, taskKeyName);
        // Appends to the tasks already held; call Reset first to replace them.
        tasks.push_back(std::move(task));
    }
    ReadDwordOnly(key, "IgnoreCase", ignoreCase);
}

bool SynchronizeProfile::Save(const ProfileSection& section) const {
    if (!IsSingleKeyName(GetName())) {
        return false;
    }
    platform::RegistryKey sectionKey;
    platform::RegistryKey key;
    if (platform::RegistryKey::create(section.root, section.keyPath, sectionKey) !=
            platform::kRegOk ||
        sectionKey.createSubKey(GetName(), key) != platform::kRegOk) {
        return false;
    }
    // A task that fails to save does not change the result, which covers only the profile's key.
    for (const SynchronizeTask& task : tasks) {
        task.Save(key);
    }
    key.setDword("IgnoreCase", static_cast<uint32_t>(ignoreCase));
    return true;
}
