/*
 * Reads and writes a task as a small tree of registry keys: the task's key holds its name and
 * type, and the keys "Sources" and "Targets" below it hold one subkey per path. SynchronizeTask
 * drives both directions through LoadAll and SaveAll, which call Load or Save on each element.
 * Loading accepts whatever subkey names it finds, while saving numbers the elements by position.
 */
#include "src/store/SynchronizeTask.h"

#include "src/store/RegistryValueRead.h"

namespace {

// Every subkey's name, in the order the registry enumerates them.
std::vector<std::string> SubKeyNames(const platform::RegistryKey& key) {
    std::vector<std::string> names;
    std::string name;
    for (uint32_t index = 0; key.enumSubKey(index, name) == platform::kRegOk; ++index) {
        names.push_back(name);
    }
    return names;
}

// Appends one element per subkey of `listName`; a list key that does not open adds none. Each
// element starts from its defaults before its values are read.
template <typename Element>
void LoadAll(const platform::RegistryKey& parent, std::string_view listName,
             std::vector<Element>& elements) {
    platform::RegistryKey list;
    if (parent.openSubKey(listName, false, list) != platform::kRegOk) {
        return;
    }
    for (const std::string& keyName : SubKeyNames(list)) {
        Element element;
        element.Load(list, keyName);
        elements.push_back(std::move(element));
    }
}

// The position becomes the key's number, so the order of the vector decides the names: two sources
// go to "Source0" and "Source1". Failures are not reported to the caller.
template <typename Element>
void SaveAll(const platform::RegistryKey& parent, std::string_view listName,
             const std::vector<Element>& elements) {
    platform::RegistryKey list;
    if (parent.createSubKey(listName, list) != platform::kRegOk) {
        return;
    }
    for (size_t index = 0; index < elements.size(); ++index) {
        elements[index].Save(list, static_cast<int>(index));
    }
}

// createSubKey opens a key that already exists, so saving again writes over the values in place.
bool OpenForWriting(const platform::RegistryKey& parent, const std::string& name,
                    platform::RegistryKey& key) {
    return parent.createSubKey(name, key) == platform::kRegOk;
}

}  // namespace

// "Daily" passes, while "" and "Daily\Old" do not.
bool IsSingleKeyName(std::string_view name) {
    return !name.empty() && name.find('\\') == std::string_view::npos;
}

void SynchronizeSource::Load(const platform::RegistryKey& parent, const std::string& keyName) {
    platform::RegistryKey key;
    if (parent.openSubKey(keyName, false, key) != platform::kRegOk) {
        *this = SynchronizeSource();
        return;
    }
    ReadNonEmptyText(key, "SessionPath", sessionPath);
    ReadNonEmptyText(key, "FileObjectPath", fileObjectPath);
    ReadDwordOnly(key, "IncludeSubdirectories", includeSubdirectories);
}

bool SynchronizeSource::Save(const platform::RegistryKey& parent, int index) const {
    platform::RegistryKey key;
    if (!OpenForWriting(parent, "Source" + std::to_string(index), key)) {
        return false;
    }
    key.setString("SessionPath", sessionPath);
    key.setString("FileObjectPath", fileObjectPath);
    // The cast keeps the bit pattern, so a negative value is stored as a large unsigned one: -1
    // becomes 4294967295.
    key.setDword("IncludeSubdirectories", static_cast<uint32_t>(includeSubdirectories));
    return true;
}

void SynchronizeTarget::Load(const platform::RegistryKey& parent, const std::string& keyName) {
    platform::RegistryKey key;
    if (parent.openSubKey(keyName, false, key) != platform::kRegOk) {
        *this = SynchronizeTarget();
        return;
    }
    ReadNonEmptyText(key, "SessionPath", sessionPath);
    ReadNonEmptyText(key, "FileObjectPath", fileObjectPath);
}

bool SynchronizeTarget::Save(const platform::RegistryKey& parent, int index) const {
    platform::RegistryKey key;
    if (!OpenForWriting(parent, "Target" + std::to_string(index), key)) {
        return false;
    }
    key.setString("SessionPath", sessionPath);
    key.setString("FileObjectPath", fileObjectPath);
    return true;
}

// Clears the name too, unlike SynchronizeProfile::Reset.
void SynchronizeTask::Reset() {
    *this = SynchronizeTask();
}

// `keyName` only finds the key; the task's name is taken from the "Name" value. Sources and
// targets are appended, so loading into a task that already has some keeps them in front.
void SynchronizeTask::Load(const platform::RegistryKey& parent, const std::string& keyName) {
    platform::RegistryKey key;
    if (parent.openSubKey(keyName, false, key) != platform::kRegOk) {
        Reset();
        return;
    }
    LoadAll(key, "Sources", sources);
    LoadAll(key, "Targets", targets);
    ReadNonEmptyText(key, "Name", name);
    ReadDwordOnly(key, "Type", type);
}

bool SynchronizeTask::Save(const platform::RegistryKey& parent) const {
    platform::RegistryKey key;
    // The name test comes first because an empty name would address the parent key and write the
    // task's values there.
    if (!IsSingleKeyName(name) || !OpenForWriting(parent, name, key)) {
        return false;
    }
    // The result tells only that the task's own key was opened or created, not that each path
    // below it was stored.
    SaveAll(key, "Sources", sources);
    SaveAll(key, "Targets", targets);
    key.setString("Name", name);
    key.setDword("Type", static_cast<uint32_t>(type));
    return true;
}
