#pragma once
// Sessions shared by the operations of one synchronisation: one Session per session path and at
// most one idle, logged-in connection per session, parked between operations so that a queue of
// transfers logs in once. Entries are only added and live until the cache is destroyed.
//
// Session ids come from a SessionIdSource that the owner shares between its caches, so an id is
// never reused within a run. Session paths are the database's names, which are case-sensitive:
// a cached session is found by its exact path.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class Connection;
class IApp;
class ILogSink;
class SecretList;
class Session;

// Hands out session ids: 1, 2, 3, ...
class SessionIdSource {
  public:
    uint32_t Next() { return ++last_; }

  private:
    uint32_t last_ = 0;
};

class SessionCache {
  public:
    // identityFile: given to each configuration loaded; empty for none. app: handed to each
    // session made (null without an application); not owned.
    SessionCache(SessionIdSource& ids, std::string_view identityFile, IApp* app);
    virtual ~SessionCache();
    SessionCache(const SessionCache&) = delete;
    SessionCache& operator=(const SessionCache&) = delete;

    // The cached session of the path, or a new one loaded from the session database: 0;
    // KMQ_E_INVALID_ITEM for an empty path, one without a leading "/", a database that does not
    // open or a path that names no session (both reported); KMQ_E_OUTOFMEMORY; KMQ_E_FAILED when
    // the new session could not be initialised. Outputs are null and 0 on failure.
    uint32_t GetSession(std::string_view sessionPath, Session*& session, uint32_t& id,
                        ILogSink* logSink);
    Session* FindSession(uint32_t id) const;
    // The parked connection, which now belongs to the caller; null when none or unknown id.
    std::unique_ptr<Connection> TakeConnection(uint32_t id);
    // Parks the connection (its sink detached). When one is parked already the newcomer is
    // disconnected and destroyed. False for a null connection or an unknown id; the connection
    // then stays with the caller.
    bool ParkConnection(uint32_t id, std::unique_ptr<Connection>& connection);

    // Adds the credentials' secrets of every cached session, to be masked where a server may
    // have echoed them.
    void AddSecrets(SecretList& secrets) const;

    // A session made elsewhere, entered under its path (the database's loader and tests).
    uint32_t Insert(std::string sessionPath, std::unique_ptr<Session> session);

  private:
    struct Item {
        std::string path;  // kept from the insert: finding a session never opens the database
        std::unique_ptr<Session> session;
        std::unique_ptr<Connection> connection;
    };

    SessionIdSource& ids_;
    std::string identityFile_;
    IApp* app_;
    std::unordered_map<uint32_t, Item> items_;
};
