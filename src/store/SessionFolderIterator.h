#pragma once
// Walks the children of one folder of the session database: its subfolders, then (separately)
// its sessions, in the stored order when the user's tree shows it, else in key order.

#include <cstdint>
#include <deque>

#include "src/store/SessionConfiguration.h"
#include "src/store/SessionFolder.h"

class SessionDatabase;

class SessionFolderIterator {
  public:
    // The database must outlive the iterator. A folder id that opens no key has no children.
    SessionFolderIterator(SessionDatabase& database, int32_t folderId);

    // False when no folder is left.
    bool NextFolder(SessionFolder& folder);
    // False when no session is left; a session whose key is gone comes at its defaults.
    bool NextSession(SessionConfiguration& session);

  private:
    SessionDatabase& database_;
    std::deque<int32_t> folders_;
    std::deque<int32_t> sessions_;
};
