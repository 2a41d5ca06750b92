#pragma once
// How a byte-stream connection reports to its owner. Each call names the reporting connection by
// its identity (NetworkConnection::GetIdentity) and carries an error code (0 success).

#include <cstdint>

class NetworkConnection;

// The value by which owners tell their connections apart.
using ConnectionIdentity = const void*;

class INetworkConnectionSink {
  public:
    // A connect finished.
    virtual void OnConnected(ConnectionIdentity identity, uint32_t error) = 0;
    // A listening connection accepted one: the new connection comes with one reference for the
    // owner (null on error).
    virtual void OnAccepted(ConnectionIdentity listening, uint32_t error,
                            NetworkConnection* connection) = 0;
    // Received bytes are queued: call Receive.
    virtual void OnDataReceived(ConnectionIdentity identity, uint32_t error) = 0;
    // Sending is possible (after the connect, or after the send limit was reached).
    virtual void OnReadyToSend(ConnectionIdentity identity, uint32_t error) = 0;
    // The connection closed (peer close or error).
    virtual void OnClosed(ConnectionIdentity identity, uint32_t error) = 0;
    // A listening connection is bound and waits for one connection.
    virtual void OnListening(ConnectionIdentity identity, uint32_t error) = 0;

  protected:
    ~INetworkConnectionSink() = default;
};
