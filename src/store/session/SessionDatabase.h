#pragma once
// The user's saved FTP sites: a tree store whose key "FTP Sites" is the root folder. Folders
// are keys with a non-zero "Is Folder" value; sessions are the other keys below it, named by
// session paths such as /Work/Mirror. Opened for the time of one use (read-only in the command-line
// program); a database that does not exist yet is created empty.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "src/store/isam/IndexedStore.h"
#include "src/store/tree/CTCTreeRegistry.h"

class IApp;
class SessionConfiguration;
class SessionFolder;
class SessionObject;
struct SessionValues;

class SessionDatabase {
  public:
    // Opens the store at the "Session Database Path" of the application's configuration. Read the
    // outcome with IsOpen and GetErrorText. Without an application nothing is opened.
    explicit SessionDatabase(IApp* app);
    ~SessionDatabase();
    SessionDatabase(const SessionDatabase&) = delete;
    SessionDatabase& operator=(const SessionDatabase&) = delete;

    bool IsOpen() const { return open_; }
    // Whether a change failed such that it may or may not be stored (the store then takes no
    // more changes while it is open).
    bool ChangeOutcomeUnknown() const;
    IApp* GetApp() const { return app_; }
    // The message of a failed open; empty after a successful one.
    const std::string& GetErrorText() const { return errorText_; }

    // The id of the key at a session path ("/" first), 0 when there is none.
    uint32_t FindKey(std::string_view sessionPath);
    // The id of the session at a session path; 0, with `problem` telling why, when the database
    // holds no such path or the path names a folder.
    uint32_t FindSession(std::string_view sessionPath, std::string& problem);
    // The stored session of that id; an id that does not exist gives default values.
    void LoadSessionConfiguration(uint32_t id, SessionConfiguration& configuration);
    // The session path of a key; empty when the id does not exist.
    std::string GetSessionPath(uint32_t id);

    // Opens the store at the path, creating it with its root folder when its files are
    // absent (with `makeFolders`, in folders made first as needed, mode 0700). False with the
    // message of what failed.
    static bool OpenDatabase(CTCTreeRegistry& store, const std::string& path, bool writable,
                             std::string& errorText, bool makeFolders = false);

    // ---- Keys and folders ----
    CTCTreeRegistryKey GetKeyById(uint32_t id);
    // The id of "FTP Sites"; 0 when it does not open.
    uint32_t GetRootId();
    // "FTP Sites" into `root`; false with the error text "Failed to open root key".
    bool OpenRootKey(CTCTreeRegistryKey& root);
    // The store path of a key ("/FTP Sites/..."); empty when the id does not exist.
    std::string GetFullPath(uint32_t id);
    // A key with a non-zero "Is Folder" value (the folder loader counts the same way).
    bool IsFolder(uint32_t id);
    bool HasSubKeys(uint32_t id);
    bool HasChild(uint32_t folderId, std::string_view name);
    // The folder of that id with its order lists; an id that does not open gives an empty one.
    void LoadFolder(uint32_t id, SessionFolder& folder);

    // ---- Writing (a writable database) ----
    // Several calls made one change, on disk whole or not at all, for as long as it lives (each
    // call is one change by itself).
    class Change {
      public:
        explicit Change(SessionDatabase& database) : batch_(database.store_.GetFiles()) {}
        // Ends the change now; false when it could not be made durable.
        bool End() { return batch_.End() == isam::Status::Ok; }

      private:
        isam::WriteBatch batch_;
    };

    // The check to pass before an item is created or renamed: the name is not empty, holds no
    // "/" and no other item of its folder has it. False with the message why. The static form
    // opens the database for the check; use the member form while one is open (a database open
    // for writing cannot be opened a second time).
    static bool ValidateSessionName(IApp* app, const SessionObject& item, std::string_view newName,
                                    std::string& errorText);
    bool CheckSessionName(const SessionObject& item, std::string_view newName,
                          std::string& errorText);
    // A new folder or session key in a folder, listed in the folder's order next to the anchor
    // (after or before it; at the end when the anchor is 0 or not listed): its id, 0 when the
    // name is taken (reported when showMessage is set) or the key cannot be made.
    uint32_t CreateFolder(uint32_t folderId, std::string_view name, int32_t anchorId = 0,
                          bool after = true, bool showMessage = false);
    uint32_t CreateSession(uint32_t folderId, SessionConfiguration& configuration,
                           int32_t anchorId = 0, bool after = true, bool showMessage = false);
    // Removes the item from its folder's order and deletes its key with everything below it.
    // "FTP Sites" and the store's own root are never deleted.
    bool DeleteItem(uint32_t folderId, uint32_t itemId);
    // Renames the item's key to the object's name; "FTP Sites" cannot be renamed.
    bool RenameItem(const SessionObject& item);
    // Moves the item within its folder's display order; its key stays where it is.
    void MoveItem(uint32_t folderId, uint32_t itemId, int32_t anchorId, bool after);
    // Writes every value into the session's own key, renaming the key to the configuration's
    // name when that differs.
    bool SaveSessionConfiguration(const SessionConfiguration& configuration);
    // Sets the 'I' value on every session below "FTP Sites".
    void SetIntValueOnAllSessions(std::string_view name, int32_t value);
    // Copies the folders and sessions into the database at `path` (opened, or created when its
    // files are absent); the copy's folders list their items in key order. False with the error
    // text when the other database does not open or a key cannot be made there.
    bool CopyToDatabase(const std::string& path);
    // Loads every session below "FTP Sites", folder by folder in key order, and shows nothing:
    // the number of sessions loaded. `visit`, when given, gets each session's path.
    int WalkTree(const std::function<void(const std::string& sessionPath)>& visit = {});

    // ---- The stored values of one session key ----
    // Its 'I' and 'S' values and the 'S' values of its child "Connection Configuration".
    static SessionValues ReadValues(CTCTreeRegistryKey& key);
    // Sets each value (creating what is absent; other stored values stay). All or nothing:
    // false, with the key as it was, when one of them cannot be stored.
    static bool WriteValues(CTCTreeRegistryKey& key, const SessionValues& values);

  private:
    CTCTreeRegistryKey RootKey();
    // Puts back what damage met since the last time took from the structure (SessionStoreRepair):
    // in place when open for writing, else through a writer for a moment. True when it did, and
    // an answer that damage spoilt should be asked for again.
    bool RepairIfDamaged();
    uint32_t CreateItem(uint32_t folderId, std::string_view name, int32_t anchorId, bool after,
                        bool showMessage, SessionConfiguration* session);

    IApp* app_;
    CTCTreeRegistry store_;
    bool open_ = false;
    bool writable_ = false;
    std::uint64_t damageSeen_ = 0;
    std::string errorText_;
};
