#pragma once
// An ISocket that reaches its target through a command-template proxy: it connects its inner
// socket to the proxy, waits for the proxy's prompt when one is configured, writes the command
// (the template with the target's host and port put in), and from then on is a plain tunnel.
// The proxy's answer to the command is not examined: it reaches the owner as data. One socket
// carries one connect.
//
// Completions that arise inside a request call are posted, so a sink is never called back from
// inside its own request. The command bytes are wiped once written.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "YUtils/IFirewallUI.h"
#include "YUtils/ISocket.h"
#include "YUtils/YFirewallData.h"
#include "YUtils/YGenericProxyCommand.h"
#include "YUtils/YUnknown.h"
#include "YUtils/YWrappedSocket.h"

class YGenericProxySocket final : public YWrappedSocket, public YFirewallData {
  public:
    // The proxy's address, prompt and command template are read once, here. The socket becomes
    // the inner socket's sink.
    YGenericProxySocket(IFirewallUI& firewall, ISocket* inner);
    YGenericProxySocket(const YGenericProxySocket&) = delete;
    YGenericProxySocket& operator=(const YGenericProxySocket&) = delete;

    int32_t AddRef() override;
    int32_t Release() override;

    // 0xE1040034 without a proxy host, port or command; otherwise the inner socket's.
    uint32_t Create(int family, bool outOfBandInline) override;
    uint32_t Connect(uint32_t id, IInternetAddress* address) override;
    // A template the table does not know ends the request with OnClose (0xE1040033); a host
    // that could break out of the command line ends it with OnConnectComplete (11001).
    uint32_t ConnectByName(uint32_t id, std::string_view host, uint16_t port,
                           IHostnameResolverSink* observer) override;
    uint32_t Bind(uint32_t id, const sockaddr* address, socklen_t length) override;
    uint32_t Listen(int backlog) override;
    uint32_t Accept(uint32_t id, ISocket* target) override;
    uint32_t Read(uint32_t id, IBuffer* buffer) override;
    uint32_t Write(uint32_t id, IBuffer* buffer) override;
    uint32_t WriteOutOfBand(uint32_t id, IBuffer* buffer) override;
    uint32_t WriteNow(const void* data, uint32_t length, uint32_t* sent) override;
    uint32_t Close() override;
    void SetSink(ISocketSink* sink) override;
    void SetListenSink(IListenSocketSink* sink) override;
    // The proxy's addresses.
    uint32_t GetPeerAddress(IInternetAddress** address) override;
    uint32_t GetLocalAddress(IInternetAddress** address) override;

    // The inner socket's completions.
    void OnReadComplete(uint32_t id, uint32_t error, IBuffer* buffer) override;
    void OnWriteComplete(uint32_t id, uint32_t error, IBuffer* buffer, uint32_t bytes) override;
    void OnReadOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer) override {}
    void OnWriteOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer,
                                  uint32_t bytes) override;
    void OnConnectComplete(uint32_t id, uint32_t error) override;
    void OnClose(uint32_t id, uint32_t error) override;

    bool IsEstablished() const { return state_ == State::Established; }

  private:
    enum class State {
        Idle,            // no connect yet, or it failed
        Connecting,      // to the proxy
        AwaitPrompt,     // reading until the prompt has been seen
        SendingCommand,  // the command write is outstanding
        Established,     // the tunnel stands
    };
    using KeepAlive = YKeepAlive<YGenericProxySocket>;

    ~YGenericProxySocket() override;

    void SetState(State next) { state_ = next; }
    void ReadPrompt();
    void SendCommand();
    // Ends the connect: the inner socket is closed, the sink hears the error.
    void Fail(uint32_t error);

    IListenSocketSink* listenSink_ = nullptr;  // not held, never called back

    State state_ = State::Idle;
    std::string proxyHost_;
    uint16_t proxyPort_ = 0;
    std::string prompt_;
    std::string command_;   // escapes decoded
    std::string expanded_;  // the command for the current connect; wiped once written
    uint32_t connectId_ = 0;
    std::unique_ptr<ProxyPromptMatcher> matcher_;
    YRef<IBuffer> promptBuffer_;
};
