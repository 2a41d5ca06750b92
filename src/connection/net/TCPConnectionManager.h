#pragma once
// The built-in protocol's connection factory: TCP connections over the utility library's
// asynchronous sockets.

#include <atomic>

#include "src/connection/net/NetworkConnectionManager.h"

class TCPConnectionManager : public NetworkConnectionManager {
  public:
    // closeStallSeconds: the global "Timeout", handed to every connection it makes.
    explicit TCPConnectionManager(Session* owner, int32_t closeStallSeconds = 0)
        : NetworkConnectionManager(owner), closeStallSeconds_(closeStallSeconds) {}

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

  private:
    std::atomic<int32_t> references_{0};
    IFirewallUI* firewall_ = nullptr;  // the session's; not owned
    const int32_t closeStallSeconds_;
};

// The built-in protocol entry's functions: a new manager for the session (null for no session
// or no memory; its connections get the close-stall time), and its release (deleted directly, any
// other manager is Released).
NetworkConnectionManager* CreateBuiltinConnectionManager(Session* owner,
                                                         int32_t closeStallSeconds = 0);
void ReleaseBuiltinConnectionManager(NetworkConnectionManager* manager);
