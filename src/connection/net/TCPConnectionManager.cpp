/*
 * Builds TCPSocket connections for a session. Each starts as a plain YIoSocket, is replaced by a
 * proxy socket around it when the firewall calls for one, and is then handed to a TCPSocket that
 * takes its own reference. The firewall and the stall time-out are read at that moment, so
 * changing them later leaves existing connections as they were.
 */
#include "src/connection/net/TCPConnectionManager.h"

#include <new>

#include "YUtils/YIoSocket.h"
#include "YUtils/YSocksSocket.h"
#include "src/connection/net/TCPSocket.h"

int32_t TCPConnectionManager::AddRef() {
    return ++references_;
}

int32_t TCPConnectionManager::Release() {
    const int32_t left = --references_;
    // A manager that nobody called AddRef on stands at 0, so its first Release takes it to -1 and
    // still deletes it.
    if (left <= 0) {
        delete this;
    }
    return left;
}

bool TCPConnectionManager::SetFirewallUI(IFirewallUI* ui) {
    firewall_ = ui;
    return true;
}

NetworkConnection* TCPConnectionManager::CreateConnection(INetworkConnectionSink* owner) {
    auto* socket = new (std::nothrow) YIoSocket();
    if (socket == nullptr) {
        return nullptr;
    }
    YRef<ISocket> own = YRef<ISocket>::Adopt(socket);
    // When the session's firewall says so, the connection goes through a proxy socket that
    // holds this one.
    if (firewall_ != nullptr) {
        if (ISocket* proxy = CreateFirewallSocket(firewall_, own.Get())) {
            own = YRef<ISocket>::Adopt(proxy);
        }
    }
    return new (std::nothrow) TCPSocket(owner, own.Get(), closeStallSeconds_);
}

void TCPConnectionManager::DestroyConnection(NetworkConnection* connection) {
    if (connection == nullptr) {
        return;
    }
    // Closing first silences the connection: other references may keep it alive past this Release,
    // but its owner hears nothing more.
    connection->Close();
    connection->Release();
}

NetworkConnectionManager* CreateBuiltinConnectionManager(Session* owner) {
    if (owner == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) TCPConnectionManager(owner);
}

void ReleaseBuiltinConnectionManager(NetworkConnectionManager* manager) {
    if (manager == nullptr) {
        return;
    }
    if (auto* tcp = dynamic_cast<TCPConnectionManager*>(manager)) {
        delete tcp;
        return;
    }
    manager->Release();
}
