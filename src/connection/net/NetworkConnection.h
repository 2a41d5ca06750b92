#pragma once
// A reference-counted byte-stream connection with asynchronous connect, listen and accept and a
// buffered receive queue; outcomes reach the owner through INetworkConnectionSink.

#include <sys/socket.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "YUtils/YUnknown.h"
#include "src/connection/net/INetworkConnectionSink.h"

class NetworkConnection : public IYUnknown {
  public:
    explicit NetworkConnection(INetworkConnectionSink* owner) : owner_(owner) {}
    virtual ~NetworkConnection() = default;
    NetworkConnection(const NetworkConnection&) = delete;
    NetworkConnection& operator=(const NetworkConnection&) = delete;

    virtual bool IsConnected() = 0;
    virtual ConnectionIdentity GetIdentity() = 0;
    virtual uint32_t GetLastError() = 0;
    // The address is copied when *length leaves room for it (else 10014); *length becomes its
    // size. Returns the last error.
    virtual uint32_t GetLocalAddress(sockaddr* address, socklen_t* length) = 0;
    virtual uint32_t GetPeerAddress(sockaddr* address, socklen_t* length) = 0;
    virtual bool Create() = 0;
    // These start a request and answer false with the last error 10035; the outcome comes
    // through OnConnected or OnListening.
    virtual bool ConnectByName(std::string_view host, uint16_t port) = 0;
    virtual bool ConnectByAddress(const sockaddr* address, socklen_t length) = 0;
    virtual bool Listen(int backlog, std::string_view host, uint16_t port) = 0;
    // The local IPv4 address (network order) that a later direct Listen binds to; 0, the
    // default, binds every interface. Lets a data listener sit on the control connection's
    // interface only.
    virtual void SetListenAddress(uint32_t address) { listenAddress_ = address; }
    virtual uint32_t Close() = 0;
    // The byte count taken, or -1 with the error (10035: wait for OnReadyToSend).
    virtual int32_t Send(const void* data, int32_t length, bool urgent, uint32_t* error) = 0;
    // Copies up to *length queued bytes; *length becomes the count. Returns the last error.
    virtual uint32_t Receive(void* buffer, uint32_t* length) = 0;
    // Receive without the copy: data points at up to length queued bytes, length becomes their
    // count. They stay valid until the next Receive, ReceiveView or Close on this connection.
    virtual uint32_t ReceiveView(const char*& data, uint32_t& length) {
        viewBuffer_.resize(length);
        const uint32_t result = Receive(viewBuffer_.data(), &length);
        data = viewBuffer_.data();
        return result;
    }
    // Send without the copy: the count the socket took now, possibly fewer than length, or -1
    // with the error; 10035 when it took nothing (OnReadyToSend follows), 10036 as for Send.
    virtual int32_t SendDirect(const void* data, int32_t length, uint32_t* error) {
        return Send(data, length, false, error);
    }
    // how: 0 receiving, 1 sending, any other both.
    virtual bool Shutdown(int how) = 0;
    // which: 0 the receive buffer, any other the send buffer. The size read back may differ
    // from the one set (Linux doubles it).
    virtual bool SetBufferSize(int which, int* size) = 0;
    virtual bool GetBufferSize(int which, int* size) = 0;
    virtual bool SetNoDelay(bool on) = 0;

  protected:
    INetworkConnectionSink* owner_;
    uint32_t listenAddress_ = 0;

  private:
    std::vector<char> viewBuffer_;
};
