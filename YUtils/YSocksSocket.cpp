// The socket face of the SOCKS socket: requests from its owner, the sinks, the pass-through of
// data once the tunnel stands, and the factory of firewall sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "YUtils/YAddressFactory.h"
#include "YUtils/YGenericProxySocket.h"
#include "YUtils/YSocketResults.h"
#include "YUtils/YSocksMessages.h"
#include "YUtils/YSocksSocket.h"
#include "platform/ErrorNumbers.h"

namespace {

// Compares the whole text without regard to case, so "socksv5" matches "SOCKSv5" but
// "SOCKSv5_USERPASS" does not.
bool SameType(const YString& type, const char* name) {
    return strcasecmp(static_cast<const char*>(type), name) == 0;
}

std::optional<YSocksSocket::Mode> ModeOf(const YString& type) {
    if (SameType(type, "SOCKSv4")) {
        return YSocksSocket::Mode::Socks4;
    }
    if (SameType(type, "SOCKSv5")) {
        return YSocksSocket::Mode::Socks5;
    }
    if (SameType(type, "SOCKSv5_USERPASS")) {
        return YSocksSocket::Mode::Socks5UserPassword;
    }
    return std::nullopt;
}

}  // namespace

YSocksSocket::YSocksSocket(IFirewallUI& firewall, ISocket* inner, IHostnameResolver* resolver)
    : YWrappedSocket(inner), resolver_(resolver) {
    if (inner_) {
        inner_->SetSink(this);
    }
    // The fallback to SOCKS 4 matters only to direct construction, as CreateFirewallSocket turns
    // unknown types away first.
    mode_ = ModeOf(firewall.GetType()).value_or(Mode::Socks4);
    const YString host = firewall.GetHost();
    firewallHost_.assign(static_cast<const char*>(host), static_cast<size_t>(host.GetLength()));
    firewallPort_ = firewall.GetPort();
    if (mode_ == Mode::Socks5UserPassword) {
        firewall.GetUser(user_);
        firewall.GetPassword(password_);
        if (user_.IsEmpty() || password_.IsEmpty()) {
            // A constructor has no return value, so a configuration that cannot work is recorded
            // here.
            constructionError_ = YERR_PROXY_NOT_CONFIGURED;
        } else if (static_cast<size_t>(user_.GetLength()) > kSocksFieldMax ||
                   static_cast<size_t>(password_.GetLength()) > kSocksFieldMax) {
            // Their length fields are one byte: a longer value would wrap into a bad request.
            constructionError_ = YERR_SOCKS5_AUTH_FAILED;
        }
    }
}

YSocksSocket::~YSocksSocket() {
    references_ = 1 << 30;  // callbacks made while closing cannot delete again
    Close();
}

int32_t YSocksSocket::AddRef() {
    return ++references_;
}

int32_t YSocksSocket::Release() {
    const int32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

// Close also sets PassThrough. A Read or Write after it therefore passes this test and ends at the
// missing inner socket with kErrNotSocket, not kErrNotConnected.
bool YSocksSocket::IsNegotiating() const {
    return state_ != State::PassThrough && state_ != State::Established;
}

uint32_t YSocksSocket::Create(int family, bool outOfBandInline) {
    return CreateWrapped(family, outOfBandInline);
}

// Common start of connects and binds. The caller has already stored the target's name, address and
// port; this records the request and drops bytes received for an earlier one.
uint32_t YSocksSocket::StartRequest(uint32_t id, bool bind) {
    requestId_ = id;
    bind_ = bind;
    SetState(State::Connecting);
    received_.clear();
    if (!inner_) {
        return platform::kErrNotSocket;
    }
    if (targetName_.size() > kSocksFieldMax) {
        // No host has such a name, and its one-byte length field would wrap: refused before
        // anything goes out.
        Post([this] { Fail(platform::kErrHostNotFound); });
        return platform::kErrIoPending;
    }
    // The inner socket connects to the firewall, not to the target, which is only named to the
    // proxy in the SOCKS request.
    inner_->ConnectByName(id, firewallHost_, firewallPort_, nullptr);
    return platform::kErrIoPending;
}

uint32_t YSocksSocket::Connect(uint32_t id, IInternetAddress* address) {
    const uint8_t* raw = nullptr;
    uint32_t length = 0;
    // A name left from an earlier request would win over the address, because BuildSocks5Request
    // prefers a name that is not empty.
    targetName_.clear();
    if (address == nullptr || !address->GetRawAddress(&raw, &length) || length != 4) {
        // StartRequest is skipped on this path, so the id, the direction and the state are set
        // here before the failure is posted. The owner gets kErrIoPending and hears of the error
        // later.
        requestId_ = id;
        bind_ = false;
        SetState(State::Connecting);
        Post([this] { Fail(YERR_ADDRESS_TYPE); });
        return platform::kErrIoPending;
    }
    std::memcpy(&targetAddress_, raw, 4);
    targetPort_ = htons(address->GetPort());
    return StartRequest(id, false);
}

uint32_t YSocksSocket::ConnectByName(uint32_t id, std::string_view host, uint16_t port,
                                     IHostnameResolverSink* observer) {
    // Text that is already an IPv4 address is sent as an address; anything else stays a name.
    // Adopt takes over the reference that the factory hands out, without adding another.
    YRef<IInternetAddress> dotted =
        YRef<IInternetAddress>::Adopt(CreateAddressFromTextAndPort(host, port));
    const uint8_t* raw = nullptr;
    uint32_t length = 0;
    if (dotted && dotted->GetRawAddress(&raw, &length) && length == 4) {
        targetName_.clear();
        std::memcpy(&targetAddress_, raw, 4);
    } else {
        targetName_.assign(host);
        // INADDR_NONE stands for "no address known"; the target is given by the name alone.
        targetAddress_ = INADDR_NONE;
    }
    targetPort_ = htons(port);
    return StartRequest(id, false);
}

uint32_t YSocksSocket::Bind(uint32_t id, const sockaddr* address, socklen_t length) {
    // Unlike Connect, a bad address is refused by the return value, and no request is started.
    if (address == nullptr || length < static_cast<socklen_t>(sizeof(sockaddr_in)) ||
        address->sa_family != AF_INET) {
        return YERR_ADDRESS_TYPE;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    targetName_.clear();
    targetAddress_ = in->sin_addr.s_addr;
    // A sockaddr_in holds its port in network order already, so no htons is applied here.
    targetPort_ = in->sin_port;
    return StartRequest(id, true);
}

uint32_t YSocksSocket::BindTo(uint32_t id, std::string_view host, uint16_t port) {
    targetName_.assign(host);
    targetAddress_ = INADDR_NONE;
    targetPort_ = htons(port);
    return StartRequest(id, true);
}

uint32_t YSocksSocket::Accept(uint32_t id, ISocket* target) {
    // The request holds a reference to the target socket while it waits. If the peer's connection
    // is already there, completion is posted now; otherwise the request stays queued.
    accepts_.push_back({id, YRef<ISocket>(target)});
    if (acceptReady_) {
        Post([this] { CompleteAccept(); });
    }
    return platform::kErrIoPending;
}

uint32_t YSocksSocket::Read(uint32_t id, IBuffer* buffer) {
    if (IsNegotiating()) {
        return platform::kErrNotConnected;
    }
    // Bytes that were already taken from the inner socket come before anything it reads next, so
    // they are handed out first to keep the stream in order.
    if (ReadEarlyData(id, buffer)) {
        return platform::kErrIoPending;
    }
    return inner_ ? inner_->Read(id, buffer) : platform::kErrNotSocket;
}

uint32_t YSocksSocket::Write(uint32_t id, IBuffer* buffer) {
    if (IsNegotiating()) {
        return platform::kErrNotConnected;
    }
    return inner_ ? inner_->Write(id, buffer) : platform::kErrNotSocket;
}

uint32_t YSocksSocket::WriteOutOfBand(uint32_t id, IBuffer* buffer) {
    if (IsNegotiating()) {
        // Here the refusal is reported through the sink's completion call, while Read and Write
        // return it directly. The lambda holds the buffer until it has run, and the local
        // reference keeps the sink alive during the call even if the owner replaces it.
        Post([this, id, held = YRef<IBuffer>(buffer)] {
            if (YRef<ISocketSink> sink = sink_) {
                sink->OnWriteOutOfBandComplete(id, platform::kErrNotConnected, held.Get(), 0);
            }
        });
        return platform::kErrIoPending;
    }
    return inner_ ? inner_->WriteOutOfBand(id, buffer) : platform::kErrNotSocket;
}

uint32_t YSocksSocket::WriteNow(const void* data, uint32_t length, uint32_t* sent) {
    if (IsNegotiating() || !inner_) {
        return ISocket::WriteNow(data, length, sent);
    }
    return inner_->WriteNow(data, length, sent);
}

uint32_t YSocksSocket::Close() {
    // Closing the inner socket and letting go of the sinks can release the last outside reference
    // to this object; the guard keeps it alive until the method ends.
    KeepAlive keep(this);
    SetState(State::PassThrough);
    if (resolver_) {
        resolver_->CancelResolve(this, requestId_);
    }
    // The pointer is moved out first, so a callback that calls Close again finds inner_ empty and
    // does not close the inner socket twice.
    if (YRef<ISocket> inner = std::move(inner_)) {
        inner->Close();
    }
    sink_.Reset();
    listenSink_.Reset();
    bindSink_ = nullptr;
    resolver_.Reset();
    // Posted work captures a bare pointer to this object and must not run once the object is gone.
    // Accepts still waiting are dropped below without a completion call.
    DropPosted();
    accepts_.clear();
    requestWrites_.clear();
    received_.clear();
    earlyData_.clear();
    earlyOffset_ = 0;
    return 0;
}

void YSocksSocket::SetSink(ISocketSink* sink) {
    // bindSink_ is a borrowed pointer to an object that sink_ or listenSink_ keeps alive. The old
    // sink is held to the end of the method, so that the cast below works on a living object.
    YRef<ISocketSink> previous = std::move(sink_);
    if (bindSink_ != nullptr && bindSink_ == dynamic_cast<IBindSocketSink*>(previous.Get())) {
        bindSink_ = nullptr;
    }
    sink_ = YRef<ISocketSink>(sink);
    // A bind sink that is still set is kept, so a listen sink installed earlier stays in that
    // role.
    if (bindSink_ == nullptr) {
        bindSink_ = dynamic_cast<IBindSocketSink*>(sink);
    }
}

void YSocksSocket::SetListenSink(IListenSocketSink* sink) {
    YRef<IListenSocketSink> previous = std::move(listenSink_);
    // One object may serve as both sinks. While sink_ still refers to it, bindSink_ remains valid
    // and is kept.
    if (bindSink_ != nullptr && bindSink_ == dynamic_cast<IBindSocketSink*>(previous.Get()) &&
        bindSink_ != dynamic_cast<IBindSocketSink*>(sink_.Get())) {
        bindSink_ = nullptr;
    }
    listenSink_ = YRef<IListenSocketSink>(sink);
    if (bindSink_ == nullptr) {
        bindSink_ = dynamic_cast<IBindSocketSink*>(sink);
    }
}

// Asking the inner socket would give the firewall's address, as that is where it is connected.
uint32_t YSocksSocket::GetPeerAddress(IInternetAddress** address) {
    return YFirewallData::GetRemoteAddress(address);
}

uint32_t YSocksSocket::GetLocalAddress(IInternetAddress** address) {
    return YFirewallData::GetLocalAddress(address);
}

ISocket* CreateFirewallSocket(IFirewallUI* firewall, ISocket* inner) {
    if (firewall == nullptr || inner == nullptr) {
        return nullptr;
    }
    const YString type = firewall->GetType();
    if (SameType(type, "Generic Proxy")) {
        return new (std::nothrow) YGenericProxySocket(*firewall, inner);
    }
    // Without this test the constructor would treat an unknown type as SOCKS 4.
    if (!ModeOf(type)) {
        return nullptr;
    }
    return new (std::nothrow) YSocksSocket(*firewall, inner);
}
