#pragma once
// A folder of the session database as two ordered lists of ids: the display order of its
// subfolders ("Folder List") and of its sessions ("Session List"), each stored as decimal ids
// joined by ",". Loading also scans the key's children in key order. The list operations take
// the folder's own key and write both lists at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/SessionObject.h"
#include "src/store/tree/CTCTreeRegistryKey.h"

class IApp;

class SessionFolder : public SessionObject {
  public:
    using IdList = std::vector<int32_t>;

    // `app` tells whether the session tree keeps its stored order; null: it does not.
    explicit SessionFolder(IApp* app);
    // Loads the folder of that key; an invalid key gives an empty folder.
    SessionFolder(IApp* app, const CTCTreeRegistryKey& key);

    // False when a list could not be stored.
    bool SaveOrderLists(const CTCTreeRegistryKey& key) const;

    // Inserts next to the anchor when the stored order is in use and the anchor is listed,
    // else at the end; an id already listed changes nothing. False when the lists could not be
    // stored.
    bool AddFolderToOrder(const CTCTreeRegistryKey& key, int32_t anchorId, int32_t newId,
                          bool after);
    bool AddSessionToOrder(const CTCTreeRegistryKey& key, int32_t anchorId, int32_t newId,
                           bool after);
    // False when the lists could not be stored.
    bool RemoveFolderFromOrder(const CTCTreeRegistryKey& key, int32_t id);
    bool RemoveSessionFromOrder(const CTCTreeRegistryKey& key, int32_t id);
    // Anchor 0 moves to the front; an anchor that is not listed moves to the end.
    void MoveFolderInOrder(const CTCTreeRegistryKey& key, int32_t id, int32_t anchorId, bool after);
    void MoveSessionInOrder(const CTCTreeRegistryKey& key, int32_t id, int32_t anchorId,
                            bool after);

    const IdList& GetFolderOrder() const { return folderOrder_; }
    const IdList& GetSessionOrder() const { return sessionOrder_; }
    const IdList& GetChildFolders() const { return childFolders_; }
    const IdList& GetChildSessions() const { return childSessions_; }
    bool UsesStoredOrder() const { return useStoredOrder_; }

    // "12,,7" gives 12, 0, 7: a piece without a number is 0, as is one out of range.
    static IdList ParseIdList(std::string_view text);
    static std::string FormatIdList(const IdList& ids);

  private:
    void Load(const CTCTreeRegistryKey& key);
    void ScanChildren(const CTCTreeRegistryKey& key);
    void KeepOnlyChildren();
    void CompleteOrderLists(const CTCTreeRegistryKey& key);
    bool InsertInOrder(IdList& list, const CTCTreeRegistryKey& key, int32_t anchorId, int32_t newId,
                       bool after);
    bool RemoveFromOrder(IdList& list, const CTCTreeRegistryKey& key, int32_t id);
    void MoveInOrder(IdList& list, const CTCTreeRegistryKey& key, int32_t id, int32_t anchorId,
                     bool after);

    IdList folderOrder_;
    IdList sessionOrder_;
    IdList childFolders_;
    IdList childSessions_;
    bool useStoredOrder_ = false;
};

// Whether the user's tree shows the stored order: the third number of the global
// "Connect TreeView State".
bool SessionTreeUsesStoredOrder(IApp* app);
