#include "src/store/session/SessionStoreRepair.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <vector>

#include "src/store/isam/IndexedStore.h"
#include "src/store/session/LostValueMarks.h"
#include "src/store/session/SessionKeyNames.h"
#include "src/store/session/SessionOpenFailure.h"
#include "src/store/tree/CTCTreeRegistry.h"
#include "src/store/tree/TreeKeys.h"
#include "src/store/tree/TreeStoreState.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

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

// Values the repair puts back itself, or that order a folder's items.
bool IsStructureValue(const std::string& name) {
    return name == kIsFolderValue || name == kMptp || name == kFolderList || name == kSessionList;
}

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

// A name a listing can show: not empty, no "/", no control character.
bool IsStorableName(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7F;
    });
}

// The id of "FTP Sites" when its key record is lost: the lost key that holds "MPTP", else the
// lowest lost one that no folder lists and that holds no session's settings (a folder's id is
// always lower than those of the items made in it); 0 when none can be.
int32_t LostRootFolder(const std::vector<int32_t>& lost, const Structure& structure) {
    if (structure.Has(tree::kRootId, tree::kKeyType, kRootFolderName)) {
        return 0;
    }
    for (const int32_t id : lost) {
        if (structure.Has(id, tree::kIntType, kMptp)) {
            return id;
        }
    }
    const auto listed = [&](int32_t id) {
        return std::any_of(structure.listed.begin(), structure.listed.end(), [&](const auto& list) {
            return std::find(list.second.begin(), list.second.end(), id) != list.second.end();
        });
    };
    for (const int32_t id : lost) {
        if (!listed(id) && !structure.HoldsSessionValues(id)) {
            return id;
        }
    }
    return 0;
}

int32_t RootFolderId(const Structure& structure) {
    for (const auto& [key, place] : structure.keys) {
        if (place.first == tree::kRootId && place.second == kRootFolderName) {
            return key;
        }
    }
    return 0;
}

struct Place {
    int32_t parent = 0;
    std::string name;
    bool recovered = false;  // a name made up here: the key's own is lost
};

// Where a lost key goes and what it is called.
Place PlaceOf(int32_t id, const Structure& structure,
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
    // A name is taken only from a record its check mended: damaged bytes spell another name as
    // readily as the right one.
    for (const tree::SalvagedRecord& record : damaged) {
        const int32_t place = parent != 0 ? parent : record.parentId;
        if (record.whole && record.type == tree::kKeyType && record.ownId == id && known(place) &&
            !structure.HoldsSessionValues(place) && IsStorableName(record.name) &&
            !structure.Has(place, tree::kKeyType, record.name)) {
            return {place, record.name};
        }
    }
    if (parent == 0) {
        parent = RootFolderId(structure);
    }
    std::string name =
        (structure.HoldsSessionValues(id) ? "Recovered session " : "Recovered folder ") +
        std::to_string(id);
    while (structure.Has(parent, tree::kKeyType, name)) {
        name += "+";
    }
    return {parent, name, true};
}

// The session path of a key that the structure knows.
std::string SessionPathOf(int32_t id, const Structure& structure) {
    std::string path;
    std::set<int32_t> seen;
    for (auto found = structure.keys.find(id);
         found != structure.keys.end() && found->second.first != tree::kRootId &&
         seen.insert(found->first).second;
         found = structure.keys.find(found->second.first)) {
        path = "/" + found->second.second + path;
    }
    return path;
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
    bool whole = true;
    bool unplaced = false;  // a key that items name is still missing
    // A key whose record a newer one of the same name shadows is kept under a name of its own.
    const auto putBack = [&](int32_t id, int32_t parent, const std::string& name) {
        const bool put =
            store.RestoreKey(id, parent, name) || store.RelinkShadowedKey(id, parent, name);
        unplaced = unplaced || !put;
        return put;
    };
    std::vector<std::pair<int32_t, bool>> recovered;  // id, a folder
    if (const int32_t rootFolder = LostRootFolder(lost, structure); rootFolder != 0) {
        lost.erase(std::find(lost.begin(), lost.end(), rootFolder));
        if (putBack(rootFolder, tree::kRootId, kRootFolderName)) {
            structure.AddKey(rootFolder, tree::kRootId, kRootFolderName);
            if (!structure.Has(rootFolder, tree::kIntType, kMptp)) {
                CTCTreeRegistryKey key = store.OpenKeyById(rootFolder);
                whole = key.IsValid() && key.SetIntValue(kMptp, 1) && whole;
            }
        } else {
            whole = false;
        }
    }
    // Nothing can be "FTP Sites" (a file cut short before it): an empty one is made, so that the
    // database can be used again.
    bool remade = false;
    if (RootFolderId(structure) == 0) {
        CTCTreeRegistryKey root = store.CreateSubKey(kRootFolderName);
        remade =
            root.IsValid() && root.SetIntValue(kIsFolderValue, 1) && root.SetIntValue(kMptp, 1);
        if (!remade) {
            return false;
        }
        structure.AddKey(root.GetId(), tree::kRootId, kRootFolderName);
        structure.children[root.GetId()].push_back(Item{tree::kIntType, kIsFolderValue});
    }
    for (const int32_t id : lost) {
        const Place place = PlaceOf(id, structure, damaged);
        if (putBack(id, place.parent, place.name)) {
            structure.AddKey(id, place.parent, place.name);
            if (place.recovered) {
                recovered.emplace_back(id, !structure.HoldsSessionValues(id));
            }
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
    // What the index written anew will no longer show stays known in the key.
    whole = MarkLostValues(store, damaged,
                           [&](const tree::SalvagedRecord& record) {
                               return record.parentId != tree::kRootId &&
                                      structure.keys.contains(record.parentId) &&
                                      !IsStructureValue(record.name) &&
                                      !structure.Has(record.parentId, record.type, record.name);
                           }) &&
            whole;
    if (batch.End() != isam::Status::Ok) {
        return false;
    }
    // What was put back is told even when something else could not be.
    if (remade) {
        ReportCode(kTopicWarning, KMQ_W_SESSION_ROOT_REMADE,
                   {std::string_view(store.GetFilePath())});
    }
    for (const auto& [id, folder] : recovered) {
        const std::string path = SessionPathOf(id, structure);
        ReportCode(kTopicWarning, KMQ_W_SESSION_KEY_RECOVERED,
                   {std::string_view(folder ? "folder" : "session"), std::string_view(path)});
    }
    if (unplaced) {
        ReportCode(kTopicWarning, KMQ_W_SESSION_KEY_LOST, {std::string_view(store.GetFilePath())});
    }
    return whole;
}

bool RepairSessionStructureAt(const std::string& path, StoreFailure* failure) {
    CTCTreeRegistry store;
    store.SetLockWait(std::chrono::milliseconds(0));
    store.Open(path, true);
    if (!store.IsValid()) {
        if (failure != nullptr) {
            *failure = LastStoreFailure();
        }
        return false;
    }
    if (RepairSessionStructure(store)) {
        return true;
    }
    if (failure != nullptr) {
        const int systemError = store.GetFiles()->SystemError();
        *failure = {
            systemError != 0 ? static_cast<int32_t>(isam::Status::IoError) : tree::kErrorStore,
            systemError};
    }
    return false;
}
