#pragma once
// An ISocket that reaches its target through a SOCKS 4 or SOCKS 5 firewall: it connects its
// inner socket to the firewall, has the firewall connect to the target (CONNECT) or listen for it
// (BIND), and then passes data through unchanged. One socket carries one request.
//
// Replies are framed exactly (RFC 1928 gives each reply's length by its address type): bytes
// behind a reply belong to the next reply, or, once the tunnel stands, are the first data.
// SOCKS 4 targets given by name are looked up with the asynchronous resolver. Completions that
// arise inside a request call are posted, so a sink is never called back from inside its own
// request. Request bytes are wiped once sent; the password is held in a secure string.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "YUtils/IFirewallUI.h"
#include "YUtils/IHostnameResolver.h"
#include "YUtils/ISocket.h"
#include "YUtils/YFirewallData.h"
#include "YUtils/YSocksMessages.h"
#include "YUtils/YStringI.h"
#include "YUtils/YUnknown.h"
#include "YUtils/YWrappedSocket.h"

class YSocksSocket final : public YWrappedSocket,
                           public IHostnameResolverSink,
                           public YFirewallData {
  public:
    enum class Mode { Socks4 = 0, Socks5 = 2, Socks5UserPassword = 4 };
    // Who the firewall is and how to log in are read once, here. The socket becomes the inner
    // socket's sink. A null resolver means the process's resolver.
    YSocksSocket(IFirewallUI& firewall, ISocket* inner, IHostnameResolver* resolver = nullptr);
    YSocksSocket(const YSocksSocket&) = delete;
    YSocksSocket& operator=(const YSocksSocket&) = delete;

    int32_t AddRef() override;
    int32_t Release() override;

    // The firewall error of the settings (no or too long a user name or password) before any
    // network activity; otherwise the inner socket's.
    uint32_t Create(int family, bool outOfBandInline) override;
    uint32_t Connect(uint32_t id, IInternetAddress* address) override;
    uint32_t ConnectByName(uint32_t id, std::string_view host, uint16_t port,
                           IHostnameResolverSink* observer) override;
    uint32_t Bind(uint32_t id, const sockaddr* address, socklen_t length) override;
    // Has the firewall listen for a connection from host (data connections in active mode).
    uint32_t BindTo(uint32_t id, std::string_view host, uint16_t port);
    uint32_t Listen(int backlog) override { return 0; }
    // The accepted connection is this socket itself: the tunnel that carried the BIND.
    uint32_t Accept(uint32_t id, ISocket* target) override;
    uint32_t Read(uint32_t id, IBuffer* buffer) override;
    uint32_t Write(uint32_t id, IBuffer* buffer) override;
    uint32_t WriteOutOfBand(uint32_t id, IBuffer* buffer) override;
    uint32_t WriteNow(const void* data, uint32_t length, uint32_t* sent) override;
    uint32_t Close() override;
    void SetSink(ISocketSink* sink) override;
    void SetListenSink(IListenSocketSink* sink) override;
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
    // A SOCKS 4 target's lookup.
    void OnResolveComplete(uint32_t id, uint32_t error, const YResolveResult& result) override;

    bool IsNegotiating() const;

  private:
    // The numbers follow the firewall's steps; 1 is never entered.
    enum class State {
        Connecting = -1,        // to the firewall (also before any request)
        PassThrough = 0,        // failed, or no request: data passes through
        Established = 2,        // tunnel established
        MethodReply = 3,        // SOCKS 5 method reply awaited
        ConnectReply = 4,       // CONNECT reply awaited
        FirstBindReply = 5,     // where the firewall listens
        SecondBindReply = 6,    // the target connected to the firewall
        UserPasswordReply = 7,  // RFC 1929 status awaited
        Resolving = 8,          // a SOCKS 4 target's name is being looked up
    };
    using KeepAlive = YKeepAlive<YSocksSocket>;

    ~YSocksSocket() override;

    void SetState(State next) { state_ = next; }
    uint32_t StartRequest(uint32_t id, bool bind);
    // Runs the step later, from the socket's own window.

    void SendSocks4Request();
    void SendMethodSelection();
    void SendUserPassword();
    void SendSocks5Request();
    // Writes negotiation bytes (wiped once sent) and makes sure a read is outstanding.
    void SendBytes(std::span<const uint8_t> bytes);
    void EnsureRead();
    // Takes complete replies from the received bytes while the negotiation needs them.
    void ProcessReplies();
    // The length of the reply awaited in this state, 0 while unknown; nullopt: it cannot be
    // framed.
    std::optional<size_t> ExpectedReplyLength() const;
    void OnReply(std::span<const uint8_t> reply);
    void OnAddressReply(const YSocksReply& reply);
    // The reply's address, or the firewall's own when the reply gives 0.0.0.0.
    uint32_t ReplyAddress(uint32_t address) const;
    // Moves the bytes behind the last reply to the early data.
    void EnterEstablished();
    void Fail(uint32_t error);
    void CompleteAccept();

    void NotifyConnect(uint32_t error);
    void NotifyBind(uint32_t error);

    YRef<IListenSocketSink> listenSink_;
    IBindSocketSink* bindSink_ = nullptr;  // one of the two sinks above
    YRef<IHostnameResolver> resolver_;

    Mode mode_ = Mode::Socks4;
    State state_ = State::Connecting;
    bool bind_ = false;
    uint32_t requestId_ = 0;
    bool readOutstanding_ = false;
    // Negotiation bytes received and not yet taken by a reply.
    std::vector<uint8_t> received_;
    // Negotiation writes not yet completed; their completions go nowhere.
    std::vector<IBuffer*> requestWrites_;

    std::string targetName_;                // empty when the target is an address
    uint32_t targetAddress_ = 0xFFFFFFFFu;  // network order; INADDR_NONE for a name
    uint16_t targetPort_ = 0;               // network order
    std::string firewallHost_;
    uint16_t firewallPort_ = 0;
    YStringI user_;
    YStringI password_{true};

    struct AcceptRequest {
        uint32_t id = 0;
        YRef<ISocket> target;
    };
    std::deque<AcceptRequest> accepts_;
    bool acceptReady_ = false;
    uint32_t acceptError_ = 0;
};

// A firewall socket over inner for the firewall's type ("SOCKSv4", "SOCKSv5",
// "SOCKSv5_USERPASS", "Generic Proxy", compared without regard to case), with one reference for the
// caller; null for any other type (the connection is then direct) or without memory.
ISocket* CreateFirewallSocket(IFirewallUI* firewall, ISocket* inner);
