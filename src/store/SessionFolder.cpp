/*
 * Keeps the display order of a folder's subfolders and sessions in step with the keys that exist
 * below it. Constructing from a valid key parses the two stored lists, scans the children, drops
 * ids that are not children and fills a list left empty, so even a load may write to the store.
 * The add, remove and move operations then edit one of the lists in memory and save both through
 * SaveOrderLists. The key is not kept, so each edit must be given the key of the same folder.
 */
#include "src/store/SessionFolder.h"

#include <algorithm>

#include "src/store/GlobalConfiguration.h"
#include "src/store/tree/CTCTreeRegistryEnumerator.h"
#include "src/util/IApp.h"
#include "src/util/profile/ProfileTextScanner.h"

namespace {

constexpr char kFolderList[] = "Folder List";
constexpr char kSessionList[] = "Session List";
constexpr char kIsFolder[] = "Is Folder";

bool Contains(const SessionFolder::IdList& list, int32_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The stored list of that name; absent gives the empty text. Read through a copy, as a failed
// read marks the handle it was made on.
std::string ReadList(const CTCTreeRegistryKey& key, const char* name) {
    CTCTreeRegistryKey probe = key;
    std::string text;
    probe.GetStringValue(name, text);
    return text;
}

// Keeps the ids of `list` that are in `allowed`, in their order.
void KeepListed(SessionFolder::IdList& list, const SessionFolder::IdList& allowed) {
    std::erase_if(list, [&](int32_t id) { return !Contains(allowed, id); });
}

}  // namespace

// The null test must come first, as the second operand calls through `app`.
bool SessionTreeUsesStoredOrder(IApp* app) {
    return app != nullptr &&
           app->GetConfiguration().connectTreeViewState.GetValue().unsignedNumber != 0;
}

// The setting is read once here and `app` is not kept, so a later change of the setting does not
// reach an existing folder.
SessionFolder::SessionFolder(IApp* app) : useStoredOrder_(SessionTreeUsesStoredOrder(app)) {}

SessionFolder::SessionFolder(IApp* app, const CTCTreeRegistryKey& key)
    : useStoredOrder_(SessionTreeUsesStoredOrder(app)) {
    if (key.IsValid()) {
        Load(key);
    }
}

// The order of steps matters: the filter needs the scanned children, and the completion must
// follow the filter so that a list whose ids were all stale counts as empty and is filled again.
// The scan appends to the child lists, so this runs once, on a new object.
void SessionFolder::Load(const CTCTreeRegistryKey& key) {
    SetName(key.GetName());
    SetKeyIds(key.GetId(), key.GetParentId());
    folderOrder_ = ParseIdList(ReadList(key, kFolderList));
    sessionOrder_ = ParseIdList(ReadList(key, kSessionList));
    ScanChildren(key);
    KeepOnlyChildren();
    CompleteOrderLists(key);
}

// Sorts the subkeys into folders and sessions, each in enumeration order. A child whose "Is
// Folder" value is zero or cannot be read counts as a session.
void SessionFolder::ScanChildren(const CTCTreeRegistryKey& key) {
    CTCTreeRegistryEnumerator children(key, 'K');
    CTCTreeRegistryKey parent = key;
    std::string name;
    while (children.Next(name)) {
        CTCTreeRegistryKey child = parent.OpenSubKey(name);
        // A child that does not open has no id to list (an error key says 0, the root).
        if (!child.IsValid() || child.GetId() <= 0) {
            continue;
        }
        // Non-zero, as the database's own walks count folders.
        int32_t isFolder = 0;
        if (child.GetIntValue(kIsFolder, isFolder) && isFolder != 0) {
            childFolders_.push_back(child.GetId());
        } else {
            childSessions_.push_back(child.GetId());
        }
    }
}

// A stored id that is not a child of this key (an empty piece reads as 0, the root) would lead a
// walk of the tree out of this folder, or round in a circle.
void SessionFolder::KeepOnlyChildren() {
    // With "4,9,2" stored and children 2 and 4, the result is 4, 2: the stored order wins over the
    // key order.
    KeepListed(folderOrder_, childFolders_);
    KeepListed(sessionOrder_, childSessions_);
}

// Falls back to key order for a list that is empty although children exist. A list with at least
// one id left is not extended, so an unlisted child stays out of it.
void SessionFolder::CompleteOrderLists(const CTCTreeRegistryKey& key) {
    bool filled = false;
    if (folderOrder_.empty() && !childFolders_.empty()) {
        folderOrder_ = childFolders_;
        filled = true;
    }
    if (sessionOrder_.empty() && !childSessions_.empty()) {
        sessionOrder_ = childSessions_;
        filled = true;
    }
    // Saves only after a change, so loading a folder whose lists are in use writes nothing.
    if (filled) {
        SaveOrderLists(key);
    }
}

// The session list is not written when the folder list fails, because && stops at the first false.
bool SessionFolder::SaveOrderLists(const CTCTreeRegistryKey& key) const {
    CTCTreeRegistryKey writer = key;
    return writer.SetStringValue(kFolderList, FormatIdList(folderOrder_)) &&
           writer.SetStringValue(kSessionList, FormatIdList(sessionOrder_));
}

SessionFolder::IdList SessionFolder::ParseIdList(std::string_view text) {
    IdList ids;
    // Without this exit the loop would turn an empty text into one id 0 instead of no ids.
    if (text.empty()) {
        return ids;
    }
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string_view piece = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        int32_t id = 0;
        ProfileTextScanner scanner(piece);
        // The reset makes a piece without a readable number count as 0, whatever the failed read
        // left in `id`.
        if (!scanner.ReadInt(id)) {
            id = 0;
        }
        ids.push_back(id);
        if (comma == std::string_view::npos) {
            break;
        }
        // After a trailing comma `start` equals the text's length, which substr still accepts:
        // "5," gives 5, 0.
        start = comma + 1;
    }
    return ids;
}

std::string SessionFolder::FormatIdList(const IdList& ids) {
    std::string text;
    for (int32_t id : ids) {
        // An empty text marks the first id, as to_string never gives an empty string; 12, 0, 7
        // becomes "12,0,7".
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(id);
    }
    return text;
}

// `list` must be one of this object's own order lists, because SaveOrderLists writes the members.
// With the stored order in use and the list 4, 9, adding 6 at anchor 4 gives 4, 6, 9 when `after`
// is set and 6, 4, 9 when not.
bool SessionFolder::InsertInOrder(IdList& list, const CTCTreeRegistryKey& key, int32_t anchorId,
                                  int32_t newId, bool after) {
    if (Contains(list, newId)) {
        return true;
    }
    auto anchor = std::find(list.begin(), list.end(), anchorId);
    if (useStoredOrder_ && anchorId != 0 && anchor != list.end()) {
        list.insert(after ? anchor + 1 : anchor, newId);
    } else {
        list.push_back(newId);
    }
    return SaveOrderLists(key);
}

// An id that is not listed counts as success and writes nothing; otherwise the first occurrence is
// removed.
bool SessionFolder::RemoveFromOrder(IdList& list, const CTCTreeRegistryKey& key, int32_t id) {
    auto found = std::find(list.begin(), list.end(), id);
    if (found == list.end()) {
        return true;
    }
    list.erase(found);
    return SaveOrderLists(key);
}

// Unlike InsertInOrder this honours the anchor even when the stored order is not in use, and an id
// that was not listed is added. Moving 8 before 5 in 3, 5, 8 first leaves 3, 5 and then gives 3,
// 8, 5.
void SessionFolder::MoveInOrder(IdList& list, const CTCTreeRegistryKey& key, int32_t id,
                                int32_t anchorId, bool after) {
    if (auto found = std::find(list.begin(), list.end(), id); found != list.end()) {
        list.erase(found);
    }
    // Searched after the erase, which would have invalidated an iterator taken earlier.
    auto anchor = std::find(list.begin(), list.end(), anchorId);
    if (anchorId == 0) {
        list.insert(list.begin(), id);
    } else if (anchor != list.end()) {
        list.insert(after ? anchor + 1 : anchor, id);
    } else {
        list.push_back(id);
    }
    SaveOrderLists(key);
}

bool SessionFolder::AddFolderToOrder(const CTCTreeRegistryKey& key, int32_t anchorId, int32_t newId,
                                     bool after) {
    return InsertInOrder(folderOrder_, key, anchorId, newId, after);
}

bool SessionFolder::AddSessionToOrder(const CTCTreeRegistryKey& key, int32_t anchorId,
                                      int32_t newId, bool after) {
    return InsertInOrder(sessionOrder_, key, anchorId, newId, after);
}

bool SessionFolder::RemoveFolderFromOrder(const CTCTreeRegistryKey& key, int32_t id) {
    return RemoveFromOrder(folderOrder_, key, id);
}

bool SessionFolder::RemoveSessionFromOrder(const CTCTreeRegistryKey& key, int32_t id) {
    return RemoveFromOrder(sessionOrder_, key, id);
}

void SessionFolder::MoveFolderInOrder(const CTCTreeRegistryKey& key, int32_t id, int32_t anchorId,
                                      bool after) {
    MoveInOrder(folderOrder_, key, id, anchorId, after);
}

void SessionFolder::MoveSessionInOrder(const CTCTreeRegistryKey& key, int32_t id, int32_t anchorId,
                                       bool after) {
    MoveInOrder(sessionOrder_, key, id, anchorId, after);
}
