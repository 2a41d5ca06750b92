#pragma once
// The factory of a protocol's connections; a session takes it from its protocol entry.

#include "YUtils/YUnknown.h"
#include "src/connection/net/NetworkConnection.h"

class IFirewallUI;
class ILogSink;
class Session;

class NetworkConnectionManager : public IYUnknown {
  public:
    explicit NetworkConnectionManager(Session* owner) : owner_(owner) {}
    virtual ~NetworkConnectionManager() = default;
    NetworkConnectionManager(const NetworkConnectionManager&) = delete;
    NetworkConnectionManager& operator=(const NetworkConnectionManager&) = delete;

    virtual bool CanListen() = 0;
    virtual bool Poll() = 0;
    virtual bool SetFirewallUI(IFirewallUI* ui) = 0;
    virtual void SetLogSink(ILogSink* sink) = 0;
    // A new connection (one reference for the caller) reporting to owner, or null.
    virtual NetworkConnection* CreateConnection(INetworkConnectionSink* owner) = 0;
    // Closes the connection and releases the caller's reference.
    virtual void DestroyConnection(NetworkConnection* connection) = 0;

  protected:
    Session* owner_;
};
