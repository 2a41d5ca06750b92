/*
 * Finds or makes sessions by path and lends out the idle connection of each. A lookup by path
 * scans the cached entries first and goes to the session database only on a miss; what it loads is
 * initialised and then entered under a fresh id. Callers use that id to take the parked connection
 * for an operation and to park it again afterwards. The cache keeps ownership of the sessions, so
 * the raw pointers it hands out die with it.
 */
#include "src/connection/session/SessionCache.h"

#include <new>

#include "src/connection/interface/Connection.h"
#include "src/connection/interface/SessionSecrets.h"
#include "src/connection/session/Session.h"
#include "src/store/SessionConfiguration.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

SessionCache::SessionCache(SessionIdSource& ids, std::string_view identityFile, IApp* app)
    : ids_(ids), identityFile_(identityFile), app_(app) {}

// Each connection goes before its session, because a connection is attached to the session it was
// made from.
SessionCache::~SessionCache() {
    for (auto& [id, item] : items_) {
        item.connection.reset();
        item.session.reset();
    }
}

uint32_t SessionCache::GetSession(std::string_view sessionPath, Session*& session, uint32_t& id,
                                  ILogSink* logSink) {
    session = nullptr;
    id = 0;
    if (sessionPath.empty()) {
        return KMQ_E_INVALID_ITEM;
    }
    // A hit returns the session as it stands: logSink is used only when a new one is made.
    for (const auto& [itemId, item] : items_) {
        if (item.path == sessionPath) {
            session = item.session.get();
            id = itemId;
            return 0;
        }
    }
    if (sessionPath.front() != '/') {
        return KMQ_E_INVALID_ITEM;
    }
    SessionConfiguration configuration(app_, 1);
    // Why the path names no usable session; the caller reports the path as invalid.
    if (!configuration.LoadFromDatabase(sessionPath)) {
        ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(configuration.GetErrorText())});
        return KMQ_E_INVALID_ITEM;
    }
    if (!identityFile_.empty()) {
        configuration.SetIdentityFile(identityFile_);
    }
    std::unique_ptr<Session> created(new (std::nothrow) Session(configuration, app_));
    if (!created) {
        return KMQ_E_OUTOFMEMORY;
    }
    if (!created->Initialize(logSink)) {
        return KMQ_E_FAILED;
    }
    // The pointer is read before the move empties `created`. Reaching here needs a successful
    // Initialize, so a failed session is not cached and the next call tries again.
    session = created.get();
    id = Insert(std::string(sessionPath), std::move(created));
    return 0;
}

uint32_t SessionCache::Insert(std::string sessionPath, std::unique_ptr<Session> session) {
    const uint32_t id = ids_.Next();
    items_.emplace(id, Item{std::move(sessionPath), std::move(session), nullptr});
    return id;
}

Session* SessionCache::FindSession(uint32_t id) const {
    const auto found = items_.find(id);
    return found != items_.end() ? found->second.session.get() : nullptr;
}

void SessionCache::AddSecrets(SecretList& secrets) const {
    for (const auto& [id, item] : items_) {
        if (item.session) {
            AddSessionSecrets(*item.session, secrets);
        }
    }
}

std::unique_ptr<Connection> SessionCache::TakeConnection(uint32_t id) {
    const auto found = items_.find(id);
    if (found == items_.end()) {
        return nullptr;
    }
    return std::move(found->second.connection);
}

bool SessionCache::ParkConnection(uint32_t id, std::unique_ptr<Connection>& connection) {
    const auto found = items_.find(id);
    if (!connection || found == items_.end()) {
        return false;
    }
    // The sink goes first, so that neither the parked connection nor the Disconnect below calls
    // back into the caller's sink.
    connection->SetSink(nullptr, 0);
    if (found->second.connection) {
        connection->Disconnect(true);
        connection.reset();
        return true;
    }
    found->second.connection = std::move(connection);
    return true;
}
