#pragma once
// The built-in protocol's connection factory: TCP connections over the utility library's
// asynchronous sockets.

#include <atomic>

#include "src/connection/net/NetworkConnectionManager.h"

class TCPConnectionManager : public NetworkConnectionManager {
  public:
    explicit TCPConnectionManager(Session* owner) : NetworkConnectionManager(owner) {}

    // The count starts at 0; a Release that brings it to 0 or below deletes the manager.
    int32_t AddRef() override;
    int32_t Release() override;
    bool CanListen() override { return true; }
    bool Poll() override { return false; }
    bool SetFirewallUI(IFirewallUI* ui) override;
    void SetLogSink(ILogSink* sink) override {}
    NetworkConnection* CreateConnection(INetworkConnectionSink* owner) override;
    void DestroyConnection(NetworkConnection* connection) override;

    IFirewallUI* GetFirewallUI() const { return firewall_; }
    // The global "Timeout", handed to every connection made afterwards.
    void SetCloseStallSeconds(int32_t seconds) { closeStallSeconds_ = seconds; }

  private:
    std::atomic<int32_t> references_{0};
    IFirewallUI* firewall_ = nullptr;  // the session's; not owned
    int32_t closeStallSeconds_ = 0;
};

// The built-in protocol entry's functions: a new manager for the session (null for no session
// or no memory), and its release (deleted directly, any
// other manager is Released).
NetworkConnectionManager* CreateBuiltinConnectionManager(Session* owner);
void ReleaseBuiltinConnectionManager(NetworkConnectionManager* manager);
