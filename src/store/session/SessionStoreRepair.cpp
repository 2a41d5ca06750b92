#include "src/store/session/SessionStoreRepair.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <vector>

#include "src/store/isam/IndexedStore.h"
#include "src/store/session/SessionKeyNames.h"
#include "src/store/tree/CTCTreeRegistry.h"
#include "src/store/tree/TreeKeys.h"

namespace {

constexpr char kFolderList[] = "Folder List";
constexpr char kSessionList[] = "Session List";
constexpr char kMptp[] = "MPTP";

struct Item {
    char type;
    std::string name;
};

// What the records say, by key id.
struct Structure {
    std::map<int32_t, std::pair<int32_t, std::string>> keys;  // id: parent, name
    std::map<int32_t, std::vector<Item>> children;            // parent id: its records
    std::map<int32_t, std::vector<int32_t>> listed;           // folder id: the ids it lists

    bool Has(int32_t parent, char type, const std::string& name) const {
        const auto found = children.find(parent);
        return found != children.end() &&
               std::any_of(found->second.begin(), found->second.end(), [&](const Item& item) {
                   return item.type == type && item.name == name;
               });
    }
    bool HoldsItems(int32_t id) const {
        const auto found = children.find(id);
        if (found == children.end()) {
            return false;
        }
        return std::any_of(found->second.begin(), found->second.end(), [](const Item& item) {
            return (item.type == tree::kKeyType && item.name != kConnectionSettingsKey) ||
                   (item.type == tree::kStringType &&
                    (item.name == kFolderList || item.name == kSessionList));
        });
    }
    // A session's own settings: a key that holds them is a session, never a folder.
    bool HoldsSessionValues(int32_t id) const {
        const auto found = children.find(id);
        if (found == children.end()) {
            return false;
        }
        return std::any_of(found->second.begin(), found->second.end(), [](const Item& item) {
            return item.type != tree::kKeyType && item.name != kIsFolderValue &&
                   item.name != kMptp && item.name != kFolderList && item.name != kSessionList;
        });
    }
    void AddKey(int32_t id, int32_t parent, const std::string& name) {
        keys[id] = {parent, name};
        children[parent].push_back(Item{tree::kKeyType, name});
    }
};

std::vector<int32_t> ParseIds(std::string_view text) {
    std::vector<int32_t> ids;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        int32_t id = 0;
        if (std::from_chars(piece.data(), piece.data() + piece.size(), id).ec == std::errc() &&
            id > 0) {
            ids.push_back(id);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return ids;
}

bool Gather(CTCTreeRegistry& store, Structure& structure) {
    return store.ForEachRecord([&](const tree::RecordView& record) {
        const std::string name(record.name);
        if (record.type == tree::kKeyType && record.payload.size() >= 4) {
            structure.AddKey(tree::GetInt32(record.payload), record.parentId, name);
            return;
        }
        structure.children[record.parentId].push_back(Item{record.type, name});
        if (record.type == tree::kStringType && (name == kFolderList || name == kSessionList)) {
            const auto text = reinterpret_cast<const char*>(record.payload.data());
            for (const int32_t id : ParseIds(std::string_view(text, record.payload.size() - 1))) {
                structure.listed[record.parentId].push_back(id);
            }
        }
    });
}

// Where a lost key goes and what it is called.
std::pair<int32_t, std::string> PlaceOf(int32_t id, const Structure& structure,
                                        const std::vector<tree::SalvagedRecord>& damaged) {
    const auto known = [&](int32_t parent) {
        return parent == tree::kRootId || structure.keys.contains(parent);
    };
    // A folder's list is intact where the key's own bytes are not: the folder that lists the key
    // is its parent, whatever parent those bytes still name.
    int32_t parent = 0;
    for (const auto& [folder, ids] : structure.listed) {
        if (std::find(ids.begin(), ids.end(), id) != ids.end() && known(folder)) {
            parent = folder;
        }
    }
    for (const tree::SalvagedRecord& record : damaged) {
        const int32_t place = parent != 0 ? parent : record.parentId;
        if (record.type == tree::kKeyType && record.ownId == id && known(place) &&
            !structure.HoldsSessionValues(place) && !record.name.empty() &&
            record.name.find('/') == std::string::npos &&
            !structure.Has(place, tree::kKeyType, record.name)) {
            return {place, record.name};
        }
    }
    if (structure.Has(id, tree::kIntType, kMptp) &&
        !structure.Has(tree::kRootId, tree::kKeyType, kRootFolderName)) {
        return {tree::kRootId, kRootFolderName};
    }
    if (parent == 0) {
        for (const auto& [key, place] : structure.keys) {
            if (place.first == tree::kRootId && place.second == kRootFolderName) {
                parent = key;
            }
        }
    }
    std::string name = "Recovered folder " + std::to_string(id);
    while (structure.Has(parent, tree::kKeyType, name)) {
        name += "+";
    }
    return {parent, name};
}

}  // namespace

bool RepairSessionStructure(CTCTreeRegistry& store) {
    isam::IndexedStore* files = store.GetFiles();
    if (files == nullptr || !store.FindAllDamage()) {
        return false;
    }
    isam::WriteBatch batch(files);
    Structure structure;
    if (!Gather(store, structure)) {
        return false;
    }
    const std::vector<tree::SalvagedRecord> damaged = store.DamagedRecords();
    // Keys that children name and that are gone; the root folder first, as the others may go in
    // it.
    std::vector<int32_t> lost;
    for (const auto& [parent, items] : structure.children) {
        if (parent != tree::kRootParentId && parent != tree::kRootId &&
            !structure.keys.contains(parent)) {
            lost.push_back(parent);
        }
    }
    std::stable_partition(lost.begin(), lost.end(),
                          [&](int32_t id) { return structure.Has(id, tree::kIntType, kMptp); });
    bool whole = true;
    for (const int32_t id : lost) {
        const auto [parent, name] = PlaceOf(id, structure, damaged);
        if (store.RestoreKey(id, parent, name)) {
            structure.AddKey(id, parent, name);
        } else {
            whole = false;
        }
    }
    for (const auto& [id, place] : structure.keys) {
        if (id != tree::kRootId && !structure.Has(id, tree::kIntType, kIsFolderValue) &&
            structure.HoldsItems(id) && !structure.HoldsSessionValues(id)) {
            CTCTreeRegistryKey key = store.OpenKeyById(id);
            whole = key.IsValid() && key.SetIntValue(kIsFolderValue, 1) && whole;
        }
    }
    return batch.End() == isam::Status::Ok && whole;
}

bool RepairSessionStructureAt(const std::string& path) {
    CTCTreeRegistry store;
    store.SetLockWait(std::chrono::milliseconds(0));
    store.Open(path, true);
    return store.IsValid() && RepairSessionStructure(store);
}
