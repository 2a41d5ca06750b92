// Walks over the whole tree below "FTP Sites": folders are the keys with a non-zero "Is Folder",
// every other key is a session and is not walked into.
#include <functional>

#include "src/store/SessionConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/store/isam/IndexedStore.h"
#include "src/store/session/SessionDatabase.h"
#include "src/store/session/SessionKeyNames.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"

namespace {

bool IsFolderKey(const CTCTreeRegistryKey& key) {
    CTCTreeRegistryKey probe = key;
    int32_t folder = 0;
    return probe.GetIntValue(kIsFolderValue, folder) && folder != 0;
}

// Calls `visit` with each child key of `parent` in key order; stops at the first false.
bool ForEachChild(const CTCTreeRegistryKey& parent,
                  const std::function<bool(CTCTreeRegistryKey& child)>& visit) {
    CTCTreeRegistryEnumerator children(parent, 'K');
    std::string name;
    while (children.Next(name)) {
        CTCTreeRegistryKey opener = parent;
        CTCTreeRegistryKey child = opener.OpenSubKey(name);
        if (child.IsValid() && !visit(child)) {
            return false;
        }
    }
    return true;
}

void SetOnSessions(const CTCTreeRegistryKey& folder, std::string_view name, int32_t value) {
    ForEachChild(folder, [&](CTCTreeRegistryKey& child) {
        if (IsFolderKey(child)) {
            SetOnSessions(child, name, value);
        } else {
            child.SetIntValue(name, value);
        }
        return true;
    });
}

bool CopyTree(const CTCTreeRegistryKey& from, CTCTreeRegistryKey& to) {
    return ForEachChild(from, [&](CTCTreeRegistryKey& child) {
        CTCTreeRegistryKey created = to.CreateSubKey(child.GetName());
        if (!created.IsValid()) {
            return false;
        }
        if (IsFolderKey(child)) {
            created.SetIntValue(kIsFolderValue, 1);
            return CopyTree(child, created);
        }
        const SessionConfiguration session(SessionDatabase::ReadValues(child));
        SessionValues values;
        session.Save(values);
        return SessionDatabase::WriteValues(created, values);
    });
}

int LoadSessions(const CTCTreeRegistryKey& folder) {
    int loaded = 0;
    ForEachChild(folder, [&](CTCTreeRegistryKey& child) {
        if (IsFolderKey(child)) {
            loaded += LoadSessions(child);
        } else {
            const SessionConfiguration session(SessionDatabase::ReadValues(child));
            ++loaded;
        }
        return true;
    });
    return loaded;
}

}  // namespace

void SessionDatabase::SetIntValueOnAllSessions(std::string_view name, int32_t value) {
    const CTCTreeRegistryKey root = RootKey();
    if (!root.IsValid()) {
        return;
    }
    const isam::WriteBatch batch(store_.GetFiles());
    SetOnSessions(root, name, value);
}

bool SessionDatabase::CopyToDatabase(const std::string& path) {
    CTCTreeRegistry other;
    if (!OpenDatabase(other, path, true, errorText_)) {
        return false;
    }
    const CTCTreeRegistryKey from = RootKey();
    CTCTreeRegistryKey to = other.OpenPath(kRootFolderName);
    if (!from.IsValid() || !to.IsValid()) {
        return false;
    }
    isam::WriteBatch batch(other.GetFiles());
    const bool copied = CopyTree(from, to);
    return batch.End() == isam::Status::Ok && copied;
}

int SessionDatabase::WalkTree() {
    const CTCTreeRegistryKey root = RootKey();
    return root.IsValid() ? LoadSessions(root) : 0;
}
