#include "src/connection/session/SessionCache.h"

#include "src/connection/interface/Connection.h"
#include "src/connection/session/Session.h"
#include "src/store/SessionDatabaseAccess.h"
#include "src/util/Report.h"
#include "src/util/ReportTopics.h"
#include "src/util/ResultCodes.h"

SessionCache::SessionCache(SessionIdSource& ids, std::string_view identityFile)
    : ids_(ids), identityFile_(identityFile) {}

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
    std::string error;
    if (!OpenSessionDatabase(error)) {
        ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(error)});
        return KMQ_E_INVALID_ITEM;
    }
    // With the session database open: find the path's key (none: 0xE000000F), load it into an
    // ad-hoc configuration, give it the identity file, then create and initialise the session
    // with logSink and Insert it.
    (void)logSink;
    return KMQ_E_INVALID_ITEM;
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
    connection->SetSink(nullptr, 0);
    if (found->second.connection) {
        connection->Disconnect(true);
        connection.reset();
        return true;
    }
    found->second.connection = std::move(connection);
    return true;
}
