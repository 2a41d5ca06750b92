// Walks over the whole tree below "FTP Sites": folders are the keys with a non-zero "Is Folder",
// every other key is a session and is not walked into.
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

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

// One walk of the tree, which meets each key once at most: a damaged store can hold a key that
// claims the id of a folder above it, and a walk that followed it would go round for ever.
class TreeWalk {
  public:
    explicit TreeWalk(const CTCTreeRegistryKey& start) { seen_.insert(start.GetId()); }

    // Calls `visit` with each child key of `parent` not met before, in key order; stops at the
    // first false.
    bool ForEachChild(const CTCTreeRegistryKey& parent,
                      const std::function<bool(CTCTreeRegistryKey& child)>& visit) {
        CTCTreeRegistryEnumerator children(parent, 'K');
        std::string name;
        while (children.Next(name)) {
            CTCTreeRegistryKey opener = parent;
            CTCTreeRegistryKey child = opener.OpenSubKey(name);
            if (child.IsValid() && seen_.insert(child.GetId()).second && !visit(child)) {
                return false;
            }
        }
        return true;
    }

  private:
    std::unordered_set<int32_t> seen_;
};

void SetOnSessions(TreeWalk& walk, const CTCTreeRegistryKey& folder, std::string_view name,
                   int32_t value) {
    walk.ForEachChild(folder, [&](CTCTreeRegistryKey& child) {
        if (IsFolderKey(child)) {
            SetOnSessions(walk, child, name, value);
        } else {
            child.SetIntValue(name, value);
        }
        return true;
    });
}

bool CopyTree(IApp* app, TreeWalk& walk, const CTCTreeRegistryKey& from, CTCTreeRegistryKey& to) {
    return walk.ForEachChild(from, [&](CTCTreeRegistryKey& child) {
        CTCTreeRegistryKey created = to.CreateSubKey(child.GetName());
        if (!created.IsValid()) {
            return false;
        }
        if (IsFolderKey(child)) {
            created.SetIntValue(kIsFolderValue, 1);
            return CopyTree(app, walk, child, created);
        }
        const SessionConfiguration session(app, SessionDatabase::ReadValues(child));
        SessionValues values;
        session.Save(values);
        return SessionDatabase::WriteValues(created, values);
    });
}

int LoadSessions(IApp* app, TreeWalk& walk, const CTCTreeRegistryKey& folder,
                 const std::string& path,
                 const std::function<void(const std::string& sessionPath)>& visit) {
    int loaded = 0;
    walk.ForEachChild(folder, [&](CTCTreeRegistryKey& child) {
        const std::string childPath = path + "/" + child.GetName();
        if (IsFolderKey(child)) {
            loaded += LoadSessions(app, walk, child, childPath, visit);
        } else {
            const SessionConfiguration session(app, SessionDatabase::ReadValues(child));
            ++loaded;
            if (visit) {
                visit(childPath);
            }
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
    TreeWalk walk(root);
    SetOnSessions(walk, root, name, value);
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
    TreeWalk walk(from);
    const bool copied = CopyTree(app_, walk, from, to);
    return batch.End() == isam::Status::Ok && copied;
}

int SessionDatabase::WalkTree(const std::function<void(const std::string& sessionPath)>& visit) {
    std::vector<std::string> paths;
    int loaded = 0;
    // A walk that met damage (a folder's kind, say) is made again once the damage is repaired.
    for (int walks = 0; walks < 2; ++walks) {
        const CTCTreeRegistryKey root = RootKey();
        if (!root.IsValid()) {
            return 0;
        }
        paths.clear();
        TreeWalk walk(root);
        loaded = LoadSessions(app_, walk, root, "",
                              [&](const std::string& path) { paths.push_back(path); });
        if (!RepairIfDamaged()) {
            break;
        }
    }
    if (visit) {
        for (const std::string& path : paths) {
            visit(path);
        }
    }
    return loaded;
}
