#pragma once
// The asynchronous socket interfaces: every connect, read, write, accept and bind is a request
// with a caller's id whose outcome arrives later, on the main thread, through a sink. A buffer
// or socket handed to a request is held until its completion callback has returned.
//
// Results: 0; a Winsock number; 997 when the result follows through a sink; 995 in
// completions of requests that a close ended; 0xE104003D for addresses that are not IPv4.

#include <sys/socket.h>

#include <cstdint>
#include <string_view>

#include "YUtils/IBuffer.h"
#include "YUtils/IInternetAddress.h"
#include "YUtils/YUnknown.h"

class IHostnameResolverSink;
class ISocket;

class ISocketSink : public IYUnknown {
  public:
    virtual void OnReadComplete(uint32_t id, uint32_t error, IBuffer* buffer) = 0;
    virtual void OnWriteComplete(uint32_t id, uint32_t error, IBuffer* buffer, uint32_t bytes) = 0;
    virtual void OnReadOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer) = 0;
    virtual void OnWriteOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer,
                                          uint32_t bytes) = 0;
    virtual void OnConnectComplete(uint32_t id, uint32_t error) = 0;
    // The peer closed the connection (error 0) or the connection failed.
    virtual void OnClose(uint32_t id, uint32_t error) = 0;

  protected:
    ~ISocketSink() = default;
};

class IListenSocketSink : public IYUnknown {
  public:
    // The addresses may be null.
    virtual void OnAcceptComplete(uint32_t id, uint32_t error, ISocket* socket,
                                  IInternetAddress* local, IInternetAddress* remote) = 0;

  protected:
    ~IListenSocketSink() = default;
};

class IBindSocketSink : public IYUnknown {
  public:
    virtual void OnBindComplete(uint32_t id, uint32_t error) = 0;

  protected:
    ~IBindSocketSink() = default;
};

class ISocket : public IYUnknown {
  public:
    // Results of Read, Write, WriteOutOfBand, Accept, Connect and Close carry nothing callers
    // may use: every outcome arrives through a sink.
    virtual uint32_t Read(uint32_t id, IBuffer* buffer) = 0;
    virtual uint32_t Write(uint32_t id, IBuffer* buffer) = 0;
    // Ends every queued request with 995 and detaches the sinks: nothing reaches them afterwards.
    virtual uint32_t Close() = 0;
    // The sinks are held with a reference; a sink that is also an IBindSocketSink receives the
    // bind result.
    virtual void SetSink(ISocketSink* sink) = 0;
    virtual void SetListenSink(IListenSocketSink* sink) = 0;
    // 10047 for any family but AF_INET.
    virtual uint32_t Create(int family, bool outOfBandInline) = 0;
    // With a bind sink the result follows through it and 997 is returned.
    virtual uint32_t Bind(uint32_t id, const sockaddr* address, socklen_t length) = 0;
    virtual uint32_t Listen(int backlog) = 0;
    virtual uint32_t Accept(uint32_t id, ISocket* target) = 0;
    // Looks the host up, then connects to its first address; the observer, if any, also hears
    // the lookup's result. 997 while the lookup runs; otherwise its failure is on its way.
    virtual uint32_t ConnectByName(uint32_t id, std::string_view host, uint16_t port,
                                   IHostnameResolverSink* observer) = 0;
    virtual uint32_t Connect(uint32_t id, IInternetAddress* address) = 0;
    // how: 0 receive, 1 send, 2 both.
    virtual uint32_t Shutdown(int how) = 0;
    virtual uint32_t SetInheritable(bool inheritable) = 0;
    virtual uint32_t SetOption(int option, const void* value, socklen_t length, int level) = 0;
    virtual uint32_t GetOption(int option, void* value, socklen_t* length, int level) = 0;
    // A new address object for the caller (one reference), or an error.
    virtual uint32_t GetPeerAddress(IInternetAddress** address) = 0;
    virtual uint32_t GetLocalAddress(IInternetAddress** address) = 0;
    virtual uint32_t WriteOutOfBand(uint32_t id, IBuffer* buffer) = 0;
    // Sends from the caller's bytes at once, without a request or a copy, when no write is
    // queued: *sent is the count the socket took (possibly fewer than length). 10035 when it
    // takes nothing now (a write queued then waits for the socket's send-ready notification);
    // 10045 from sockets that cannot (the caller then queues a write).
    virtual uint32_t WriteNow(const void* data, uint32_t length, uint32_t* sent) {
        if (sent != nullptr) {
            *sent = 0;
        }
        return 10045;
    }

  protected:
    ~ISocket() = default;
};
