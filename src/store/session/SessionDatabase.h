#pragma once
// The user's saved FTP sites: a tree store whose key "FTP Sites" is the root folder. Folders
// are keys with a non-zero "Is Folder" value; sessions are the other keys below it, named by
// session paths such as /Work/Mirror. Opened for the time of one use (read-only in the command-line
// program); a database that does not exist yet is created empty.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/store/tree/CTCTreeRegistry.h"

class SessionConfiguration;
struct SessionValues;

class SessionDatabase {
  public:
    // Opens the store at the global "Session Database Path". Read the outcome with IsOpen and
    // GetErrorText.
    SessionDatabase();
    ~SessionDatabase() = default;
    SessionDatabase(const SessionDatabase&) = delete;
    SessionDatabase& operator=(const SessionDatabase&) = delete;

    bool IsOpen() const { return open_; }
    // The message of a failed open; empty after a successful one.
    const std::string& GetErrorText() const { return errorText_; }

    // The id of the key at a session path ("/" first), 0 when there is none.
    uint32_t FindKey(std::string_view sessionPath);
    // The stored session of that id; an id that does not exist gives default values.
    void LoadSessionConfiguration(uint32_t id, SessionConfiguration& configuration);
    // The session path of a key; empty when the id does not exist.
    std::string GetSessionPath(uint32_t id);

    // Opens the store at the path, creating it with its root folder when its files are
    // absent. False with the message of what failed.
    static bool OpenDatabase(CTCTreeRegistry& store, const std::string& path, bool writable,
                             std::string& errorText);

    // ---- Writing (a writable database) ----
    CTCTreeRegistryKey GetKeyById(uint32_t id);
    // The id of "FTP Sites"; 0 when it does not open.
    uint32_t GetRootId();
    bool IsFolder(uint32_t id);
    // A new folder or session key in a folder: its id, 0 when the name is taken or the key
    // cannot be made.
    uint32_t CreateFolder(uint32_t folderId, std::string_view name);
    uint32_t CreateSession(uint32_t folderId, SessionConfiguration& configuration);
    // Writes every value into the session's own key, renaming the key to the configuration's
    // name when that differs.
    bool SaveSessionConfiguration(const SessionConfiguration& configuration);

    // ---- The stored values of one session key ----
    // Its 'I' and 'S' values and the 'S' values of its child "Connection Configuration".
    static SessionValues ReadValues(CTCTreeRegistryKey& key);
    // Sets each value (creating what is absent; other stored values stay).
    static void WriteValues(CTCTreeRegistryKey& key, const SessionValues& values);

  private:
    CTCTreeRegistryKey RootKey();

    CTCTreeRegistry store_;
    bool open_ = false;
    std::string errorText_;
};
