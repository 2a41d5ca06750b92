#pragma once
// The line channel of the FTP control connection: one connection from the manager, command lines
// sent with CR LF and every IAC byte doubled, the urgent interrupt sequence that precedes ABOR,
// and the connection's events passed on to the owner. No Telnet options are negotiated.

#include <sys/socket.h>

#include <cstdint>
#include <string_view>

#include "src/connection/net/NetworkConnection.h"
#include "src/connection/net/NetworkConnectionManager.h"
#include "src/connection/net/Protocol.h"

class Telnet : public Protocol, public INetworkConnectionSink {
  public:
    static constexpr uint8_t kIAC = 255;
    static constexpr uint8_t kIP = 244;
    static constexpr uint8_t kDM = 242;

    Telnet(INetworkConnectionSink* owner, NetworkConnectionManager* manager);
    // The manager destroys the connection, if there is one.
    ~Telnet() override;
    Telnet(const Telnet&) = delete;
    Telnet& operator=(const Telnet&) = delete;

    // Makes and creates the connection (this object as its owner) with TCP_NODELAY.
    bool Initialize() override;
    bool IsConnected() override;

    bool Connect(std::string_view host, uint16_t port);
    bool ConnectAddress(const sockaddr* address, socklen_t length);
    // True when there was a connection to destroy.
    bool Close();
    // Sends the text, with every IAC byte doubled, and CR LF, continuing after partial sends.
    // 0, the connection's send error,
    // or KMQ_E_FAILED without a connection or for a text holding CR or LF (which would let the
    // text carry a second command).
    uint32_t SendLine(std::string_view text);
    // IAC IP, then IAC DM as urgent data, then the line; the first error ends it.
    uint32_t SendUrgentLine(std::string_view text);
    // The connection's Receive; KMQ_E_FAILED without a connection.
    uint32_t Receive(void* buffer, uint32_t* length);

    NetworkConnection* GetConnection() const { return connection_; }
    // Null without a connection.
    ConnectionIdentity GetConnectionIdentity() const;

    void OnConnected(ConnectionIdentity identity, uint32_t error) override;
    void OnAccepted(ConnectionIdentity listening, uint32_t error,
                    NetworkConnection* connection) override;
    void OnDataReceived(ConnectionIdentity identity, uint32_t error) override;
    void OnReadyToSend(ConnectionIdentity identity, uint32_t error) override;
    void OnClosed(ConnectionIdentity identity, uint32_t error) override;
    void OnListening(ConnectionIdentity identity, uint32_t error) override;

  private:
    // Sends all bytes, continuing after partial sends.
    uint32_t SendAll(const char* bytes, size_t length, bool urgent);

    NetworkConnection* connection_ = nullptr;  // made and destroyed by the manager
    INetworkConnectionSink* owner_;
    NetworkConnectionManager* manager_;
};
