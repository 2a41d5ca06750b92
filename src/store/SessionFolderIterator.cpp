/*
 * Takes a snapshot of a folder's child ids at construction and then hands out one loaded child per
 * call. The two queues are independent, so folders and sessions may be drawn in any order, and
 * children added later are not seen.
 */
#include "src/store/SessionFolderIterator.h"

#include "src/store/session/SessionDatabase.h"

SessionFolderIterator::SessionFolderIterator(SessionDatabase& database, int32_t folderId)
    : database_(database) {
    const CTCTreeRegistryKey key = database_.GetKeyById(static_cast<uint32_t>(folderId));
    if (!key.IsValid()) {
        return;
    }
    const SessionFolder folder(database_.GetApp(), key);
    const bool stored = folder.UsesStoredOrder();
    const SessionFolder::IdList& folders =
        stored ? folder.GetFolderOrder() : folder.GetChildFolders();
    const SessionFolder::IdList& sessions =
        stored ? folder.GetSessionOrder() : folder.GetChildSessions();
    // The ids are copied because `folders` and `sessions` refer into the local `folder`, which
    // ends with the constructor.
    folders_.assign(folders.begin(), folders.end());
    sessions_.assign(sessions.begin(), sessions.end());
}

bool SessionFolderIterator::NextFolder(SessionFolder& folder) {
    if (folders_.empty()) {
        return false;
    }
    const int32_t id = folders_.front();
    folders_.pop_front();
    // An id whose key is invalid by now still returns true, with an empty folder of id 0.
    folder = SessionFolder(database_.GetApp(), database_.GetKeyById(static_cast<uint32_t>(id)));
    return true;
}

bool SessionFolderIterator::NextSession(SessionConfiguration& session) {
    if (sessions_.empty()) {
        return false;
    }
    const int32_t id = sessions_.front();
    sessions_.pop_front();
    database_.LoadSessionConfiguration(static_cast<uint32_t>(id), session);
    return true;
}
