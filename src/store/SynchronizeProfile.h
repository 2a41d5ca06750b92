#pragma once
// What a compare operation compares: tasks, each with sources and targets. The global
// configuration keeps one saved profile in the key "Quick Synchronize" of its section; /QuickSync
// builds its own in memory. The transfer type and overwrite mode are the run's (-1: none) and are
// never stored.

#include <cstdint>
#include <string>
#include <vector>

#include "src/store/SessionObject.h"
#include "src/store/SynchronizeTask.h"
#include "src/store/tree/CTCTreeRegistryKey.h"
#include "src/util/profile/ProfileSection.h"

class SynchronizeProfile : public SessionObject {
  public:
    SynchronizeProfile() = default;
    // A profile kept as a key of the session database: its name and ids, the defaults otherwise.
    explicit SynchronizeProfile(const CTCTreeRegistryKey& key);

    int32_t ignoreCase = 1;
    int32_t defaultTransferType = -1;
    int32_t overwriteMode = -1;
    std::vector<SynchronizeTask> tasks;

    void Reset();
    // The profile takes the key name, then appends a task per subkey of that key below the
    // section. A missing key, or a name that is not a single key name, resets the profile.
    void Load(const ProfileSection& section, const std::string& keyName);
    // Writes below the section into the key named by the profile. False when that key cannot be
    // opened or created, or the name is not a single key name. Keys of tasks that are gone stay.
    bool Save(const ProfileSection& section) const;
};
