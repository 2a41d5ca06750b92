/*
 * Each recording call appends one entry to changes_ without looking at a tree, and applyTo runs
 * the entries, oldest first, against the tree it is given. Order carries meaning: DeleteTree and
 * then CreateKey of one path leaves an empty key, the reverse leaves none. Replaying keeps the
 * entries, so they can be applied again until clear is called.
 */
#include "platform/HiveJournal.h"

#include <utility>

namespace platform::hive {

void HiveJournal::setValue(const std::vector<std::string>& path, std::string name,
                           const RegValue& value) {
    changes_.push_back({HiveChange::Kind::SetValue, path, std::move(name), value});
}

void HiveJournal::deleteValue(const std::vector<std::string>& path, std::string name) {
    changes_.push_back({HiveChange::Kind::DeleteValue, path, std::move(name), {}});
}

void HiveJournal::createKey(const std::vector<std::string>& path) {
    changes_.push_back({HiveChange::Kind::CreateKey, path, {}, {}});
}

void HiveJournal::deleteTree(const std::vector<std::string>& path) {
    changes_.push_back({HiveChange::Kind::DeleteTree, path, {}, {}});
}

void HiveJournal::applyTo(HiveTree& tree) const {
    for (const HiveChange& change : changes_) {
        switch (change.kind) {
            case HiveChange::Kind::SetValue:
                tree.ensure(change.path).setValue(change.valueName, change.value);
                break;
            case HiveChange::Kind::DeleteValue:
                // Uses find, since ensure would create a missing key just to delete from it.
                if (KeyNode* key = tree.find(change.path)) {
                    key->deleteValue(change.valueName);
                }
                break;
            case HiveChange::Kind::CreateKey:
                tree.ensure(change.path);
                break;
            case HiveChange::Kind::DeleteTree:
                // An empty path changes nothing, because remove refuses the root.
                tree.remove(change.path);
                break;
        }
    }
}

}  // namespace platform::hive
