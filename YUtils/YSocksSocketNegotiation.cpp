// The SOCKS socket's negotiation with the firewall: the requests it sends, the replies it
// frames and handles, and how each request ends (connect, bind or accept completion).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "YUtils/YBasicBuffer.h"
#include "YUtils/YSocketResults.h"
#include "YUtils/YSocksMessages.h"
#include "YUtils/YSocksSocket.h"
#include "platform/ErrorNumbers.h"

namespace {

// Read size is no reply boundary: received_ joins short reads, and bytes beyond a reply stay
// there. The longest SOCKS 5 reply, one with a 255-byte name, takes 4 + 1 + 255 + 2 = 262 bytes,
// so one read has room for it.
constexpr uint32_t kReadSize = 1024;

}  // namespace

// The inner socket has reached the firewall, or failed to. KeepAlive holds this object for the
// whole call, because a sink told of a failure may drop the last reference. A completion in a
// later state is ignored, so the first request is sent once.
void YSocksSocket::OnConnectComplete(uint32_t id, uint32_t error) {
    KeepAlive keep(this);
    if (state_ != State::Connecting) {
        return;
    }
    if (error != 0) {
        // A bind hears of it as a bind failure, so its owner (who waits to listen) learns it.
        Fail(error);
        return;
    }
    if (mode_ == Mode::Socks4) {
        SendSocks4Request();
    } else {
        SendMethodSelection();
    }
    // Starts the first read through EnsureRead. If the step above failed or began a name lookup,
    // the state awaits no reply and this does nothing.
    ProcessReplies();
}

// Runs once for a target with an address and twice for a name that needs a lookup: the first pass
// ends at ResolveName, and OnResolveComplete calls again with targetAddress_ filled in, which
// skips the lookup block.
void YSocksSocket::SendSocks4Request() {
    if (targetAddress_ == INADDR_NONE) {
        in_addr dotted{};
        if (inet_pton(AF_INET, targetName_.c_str(), &dotted) == 1) {
            targetAddress_ = dotted.s_addr;
        } else {
            // SOCKS 4 carries addresses only; the name is looked up here, without blocking.
            SetState(State::Resolving);
            if (!resolver_) {
                resolver_ = YRef<IHostnameResolver>(YGetHostnameResolver());
            }
            if (!resolver_) {
                Fail(platform::kErrNoRecovery);
                return;
            }
            // targetPort_ is kept in network order and ntohs turns it back: port 80, held as
            // 0x5000 on a little-endian machine, is passed as 80.
            resolver_->ResolveName(this, requestId_, targetName_, ntohs(targetPort_));
            return;
        }
    }
    SetState(bind_ ? State::FirstBindReply : State::ConnectReply);
    const std::vector<uint8_t> request = BuildSocks4Request(
        bind_ ? YSocksCommand::Bind : YSocksCommand::Connect, targetAddress_, targetPort_);
    SendBytes(request);
}

// Ends the lookup begun by SendSocks4Request. A result that arrives in another state, say after
// the request failed, is dropped.
void YSocksSocket::OnResolveComplete(uint32_t id, uint32_t error, const YResolveResult& result) {
    KeepAlive keep(this);
    if (state_ != State::Resolving) {
        return;
    }
    // Only the first address counts, and it must be 4 bytes long because SOCKS 4 has no room for
    // more. The tests run in this order so that front() is not called on an empty list and length
    // is read only after GetRawAddress succeeded.
    const uint8_t* raw = nullptr;
    uint32_t length = 0;
    if (error == 0 && (result.addresses.empty() ||
                       !result.addresses.front()->GetRawAddress(&raw, &length) || length != 4)) {
        error = YERR_ADDRESS_TYPE;
    }
    if (error != 0) {
        Fail(error);
        return;
    }
    // Copied byte for byte, with no htonl, since targetAddress_ is kept in network order.
    std::memcpy(&targetAddress_, raw, 4);
    SendSocks4Request();
    ProcessReplies();
}

void YSocksSocket::SendMethodSelection() {
    SetState(State::MethodReply);
    SendBytes(BuildSocks5Greeting(mode_ == Mode::Socks5UserPassword));
}

// The state changes only after the builder accepted the name and password; until then it is still
// MethodReply, and Fail ends the request from there.
void YSocksSocket::SendUserPassword() {
    std::optional<std::vector<uint8_t>> request = BuildSocks5UserPassword(
        {static_cast<const char*>(user_), static_cast<size_t>(user_.GetLength())},
        {static_cast<const char*>(password_), static_cast<size_t>(password_.GetLength())});
    if (!request) {
        Fail(YERR_SOCKS5_AUTH_FAILED);
        return;
    }
    SetState(State::UserPasswordReply);
    SendBytes(*request);
    // Wipes the local copy, also when SendBytes failed. The buffer handed to the inner socket is
    // wiped separately in OnWriteComplete.
    explicit_bzero(request->data(), request->size());
}

// Unlike SOCKS 4, a target name goes into the request as it stands, with no lookup here. Reached
// straight from the method reply or after the password was accepted.
void YSocksSocket::SendSocks5Request() {
    std::optional<std::vector<uint8_t>> request =
        BuildSocks5Request(bind_ ? YSocksCommand::Bind : YSocksCommand::Connect, targetName_,
                           targetAddress_, targetPort_);
    if (!request) {
        Fail(platform::kErrHostNotFound);
        return;
    }
    // Set before sending, so that ProcessReplies, which goes on after this returns, already frames
    // by the new state.
    SetState(bind_ ? State::FirstBindReply : State::ConnectReply);
    SendBytes(*request);
}

void YSocksSocket::SendBytes(std::span<const uint8_t> bytes) {
    auto* buffer =
        new (std::nothrow) YBasicBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
    YRef<IBuffer> held = YRef<IBuffer>::Adopt(buffer);
    // The length check catches a buffer object that exists but did not get room for all the bytes.
    if (!held || buffer->GetLength() != bytes.size() || !inner_) {
        Fail(YERR_SOCKS_OUT_OF_MEMORY);
        return;
    }
    // Listed before Write, so that OnWriteComplete recognises the buffer however early it comes.
    // The list holds bare pointers, used to tell negotiation writes from the owner's.
    requestWrites_.push_back(buffer);
    inner_->Write(requestId_, buffer);
}

// Keeps at most one negotiation read pending, so received_ grows in stream order.
void YSocksSocket::EnsureRead() {
    if (readOutstanding_ || !inner_) {
        return;
    }
    YRef<IBuffer> buffer = YRef<IBuffer>::Adopt(new (std::nothrow) YBasicBuffer(kReadSize, false));
    if (!buffer || buffer->GetCapacity() != kReadSize) {
        Fail(YERR_SOCKS_OUT_OF_MEMORY);
        return;
    }
    // Set before Read, so that even a completion from inside the call is taken as the
    // negotiation's own and not passed to the sink.
    readOutstanding_ = true;
    inner_->Read(requestId_, buffer.Get());
}

void YSocksSocket::OnReadComplete(uint32_t id, uint32_t error, IBuffer* buffer) {
    KeepAlive keep(this);
    if (!readOutstanding_) {
        if (YRef<ISocketSink> sink = sink_) {
            sink->OnReadComplete(id, error, buffer);
        }
        return;
    }
    // The negotiation's own read (reads complete in order, and the owner reads only after it).
    readOutstanding_ = false;
    // A write error can end the negotiation while its read is pending. That read completes here
    // and the owner, who did not ask for it, is not told.
    if (!IsNegotiating()) {
        return;
    }
    if (error != 0) {
        Fail(error);
        return;
    }
    // A read of no bytes means the firewall closed the connection. Fail turns the 0 into
    // YERR_SOCKS_CONNECT_FAILED.
    if (buffer == nullptr || buffer->GetLength() == 0) {
        Fail(0);
        return;
    }
    received_.insert(received_.end(), buffer->GetData(), buffer->GetData() + buffer->GetLength());
    ProcessReplies();
}

std::optional<size_t> YSocksSocket::ExpectedReplyLength() const {
    switch (state_) {
        case State::MethodReply:
            return kSocks5MethodReplyLength;
        case State::UserPasswordReply:
            return kSocks5UserPasswordReplyLength;
        case State::ConnectReply:
        case State::FirstBindReply:
        case State::SecondBindReply:
            if (mode_ == Mode::Socks4) {
                return kSocks4ReplyLength;
            }
            // Depends on the bytes received so far, since the address type inside the reply
            // decides the length; hence ProcessReplies asks again after each read.
            return Socks5ReplyLength(received_);
        default:
            return 0;
    }
}

// Takes replies until the state awaits none or bytes run short. Example: a SOCKS 4 CONNECT reply
// has 8 bytes; if 11 have arrived, 8 go to OnReply and the other 3 become early data.
void YSocksSocket::ProcessReplies() {
    while (state_ == State::MethodReply || state_ == State::UserPasswordReply ||
           state_ == State::ConnectReply || state_ == State::FirstBindReply ||
           state_ == State::SecondBindReply) {
        const std::optional<size_t> length = ExpectedReplyLength();
        if (!length) {
            // No length for this address type: the reply's code still says what went wrong.
            const uint32_t code = received_[0] == 5 ? MapSocksReplyCode(5, received_[1]) : 0;
            Fail(received_[0] != 5 ? YERR_SOCKS_VERSION
                 : code != 0       ? code
                                   : YERR_SOCKS5_ADDRESS_FORMAT);
            return;
        }
        if (*length == 0 || received_.size() < *length) {
            EnsureRead();
            return;
        }
        // Exactly one reply: what follows is the next reply, or the tunnel's first data.
        const std::vector<uint8_t> reply(received_.begin(),
                                         received_.begin() + static_cast<ptrdiff_t>(*length));
        // Erased before OnReply, because EnterEstablished moves whatever is left in received_ to
        // the early data. The reply is a copy for the same reason: a span into received_ would not
        // survive the erase.
        received_.erase(received_.begin(), received_.begin() + static_cast<ptrdiff_t>(*length));
        OnReply(reply);
    }
}

// Handles one complete reply for the current state. Indexing reply[0] and reply[1] relies on
// ProcessReplies having framed it first.
void YSocksSocket::OnReply(std::span<const uint8_t> reply) {
    switch (state_) {
        case State::MethodReply:
            if (reply[0] != 5) {
                Fail(YERR_SOCKS_VERSION);
            } else if (reply[1] == 0) {
                SendSocks5Request();
            } else if (reply[1] == 2 && mode_ == Mode::Socks5UserPassword) {
                SendUserPassword();
            } else {
                Fail(YERR_SOCKS5_AUTH_METHOD);  // also a method that was not offered
            }
            return;
        case State::UserPasswordReply:
            if (reply[1] == 0) {
                SendSocks5Request();
            } else {
                Fail(YERR_SOCKS5_AUTH_FAILED);
            }
            return;
        default:
            break;
    }
    const bool socks4 = mode_ == Mode::Socks4;
    const YSocksReply parsed = socks4 ? ParseSocks4Reply(reply) : ParseSocks5Reply(reply);
    // SOCKS 4 replies carry version 0, and 4 is accepted as well; SOCKS 5 replies must carry 5.
    if (socks4 ? parsed.version != 0 && parsed.version != 4 : parsed.version != 5) {
        Fail(YERR_SOCKS_VERSION);
        return;
    }
    if (const uint32_t error = MapSocksReplyCode(socks4 ? 4 : 5, parsed.code); error != 0) {
        Fail(error);
        return;
    }
    // Type 1 is IPv4. The code after this handles 32-bit addresses only, so a reply with a name or
    // an IPv6 address ends the request even though its code reports success.
    if (parsed.addressType != 1) {
        Fail(YERR_SOCKS5_ADDRESS_FORMAT);
        return;
    }
    OnAddressReply(parsed);
}

uint32_t YSocksSocket::ReplyAddress(uint32_t address) const {
    if (address != htonl(INADDR_ANY) || !inner_) {
        return address;
    }
    // 0.0.0.0: the firewall means its own address, which is where its peer connected.
    IInternetAddress* raw = nullptr;
    inner_->GetPeerAddress(&raw);
    YRef<IInternetAddress> peer = YRef<IInternetAddress>::Adopt(raw);
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (peer && peer->GetRawAddress(&bytes, &length) && length == 4) {
        std::memcpy(&address, bytes, 4);
    }
    return address;
}

void YSocksSocket::OnAddressReply(const YSocksReply& reply) {
    switch (state_) {
        case State::ConnectReply:
            SetLocalAddress(ReplyAddress(reply.address), reply.port);
            // With SOCKS 5 and a target name the firewall did the lookup, so no remote address is
            // known and none is set.
            if (targetAddress_ != INADDR_NONE) {
                SetRemoteAddress(targetAddress_, targetPort_);
            }
            EnterEstablished();
            NotifyConnect(0);
            return;
        case State::FirstBindReply:
            SetLocalAddress(ReplyAddress(reply.address), reply.port);
            // The state moves on before the owner hears of the bind, so a failure from then on is
            // reported to the accept and not as a second bind result.
            SetState(State::SecondBindReply);
            NotifyBind(0);
            return;
        case State::SecondBindReply:
            // This is the address of the host that connected, not the firewall's, so it does not
            // go through ReplyAddress.
            SetRemoteAddress(reply.address, reply.port);
            EnterEstablished();
            acceptError_ = 0;
            acceptReady_ = true;
            CompleteAccept();
            return;
        default:
            SetState(State::PassThrough);
            return;
    }
}

void YSocksSocket::EnterEstablished() {
    SetState(State::Established);
    // Set aside before the owner hears of the tunnel: its first read returns these bytes.
    earlyData_ = std::move(received_);
    earlyOffset_ = 0;
    // A moved-from vector has unspecified content; clearing makes it surely empty.
    received_.clear();
}

// Ends the request with one notification. PassThrough is set first, so the sink sees the final
// state. Without BIND the connect fails; with BIND the bind fails, unless the first reply had
// already completed it, in which case the accept does.
void YSocksSocket::Fail(uint32_t error) {
    if (!IsNegotiating()) {
        return;
    }
    if (error == 0) {
        error = YERR_SOCKS_CONNECT_FAILED;
    }
    const State was = state_;
    SetState(State::PassThrough);
    received_.clear();
    if (!bind_) {
        NotifyConnect(error);
    } else if (was == State::SecondBindReply) {
        acceptError_ = error;
        acceptReady_ = true;
        CompleteAccept();
    } else {
        NotifyBind(error);
    }
}

// Needs both a waiting accept and a result. If the result comes first, acceptReady_ stays set
// until a later call finds a request. An error is not cleared, so later accepts get it too.
void YSocksSocket::CompleteAccept() {
    if (accepts_.empty() || !acceptReady_) {
        return;
    }
    // Taken off the queue before the sink is called, so the sink may queue another accept from
    // inside the callback.
    AcceptRequest request = std::move(accepts_.front());
    accepts_.pop_front();
    request.target.Reset();  // the tunnel itself is the connection
    YRef<IListenSocketSink> sink = listenSink_;
    if (!sink) {
        return;
    }
    if (acceptError_ != 0) {
        sink->OnAcceptComplete(request.id, acceptError_, nullptr, nullptr, nullptr);
        return;
    }
    acceptReady_ = false;  // one BIND brings one connection
    // Held locally so both addresses outlive the callback whatever the sink does to this socket.
    YRef<IInternetAddress> local = local_;
    YRef<IInternetAddress> remote = remote_;
    sink->OnAcceptComplete(request.id, 0, this, local.Get(), remote.Get());
}

void YSocksSocket::NotifyConnect(uint32_t error) {
    if (YRef<ISocketSink> sink = sink_) {
        sink->OnConnectComplete(requestId_, error);
    }
}

void YSocksSocket::NotifyBind(uint32_t error) {
    // The bind sink is one of the two sinks; holding both keeps it alive during the call.
    YRef<ISocketSink> sink = sink_;
    YRef<IListenSocketSink> listenSink = listenSink_;
    if (bindSink_ != nullptr) {
        bindSink_->OnBindComplete(requestId_, error);
    }
}

// Sorts completions by buffer: those not in requestWrites_ belong to the owner and are passed on.
// A successful negotiation write advances nothing, because the replies drive the steps.
void YSocksSocket::OnWriteComplete(uint32_t id, uint32_t error, IBuffer* buffer, uint32_t bytes) {
    KeepAlive keep(this);
    const auto mine = std::find(requestWrites_.begin(), requestWrites_.end(), buffer);
    if (mine == requestWrites_.end()) {
        if (YRef<ISocketSink> sink = sink_) {
            sink->OnWriteComplete(id, error, buffer, bytes);
        }
        return;
    }
    // Request bytes (the password among them) do not stay in memory once sent.
    requestWrites_.erase(mine);
    if (buffer != nullptr) {
        explicit_bzero(buffer->GetData(), buffer->GetCapacity());
    }
    if (error != 0) {
        Fail(error);
    }
}

// The negotiation sends nothing out of band, so these completions go to the owner unchecked.
void YSocksSocket::OnWriteOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer,
                                            uint32_t bytes) {
    KeepAlive keep(this);
    if (YRef<ISocketSink> sink = sink_) {
        sink->OnWriteOutOfBandComplete(id, error, buffer, bytes);
    }
}

// While negotiating, a close is the failure of the pending request and reaches the owner as its
// connect, bind or accept result; afterwards it is passed on as a close.
void YSocksSocket::OnClose(uint32_t id, uint32_t error) {
    KeepAlive keep(this);
    if (IsNegotiating()) {
        Fail(error);
        return;
    }
    if (YRef<ISocketSink> sink = sink_) {
        sink->OnClose(id, error);
    }
}
