/*
 * Carries a connect through a proxy that is driven by a text command, as a state machine between
 * the owner's sink and an inner socket. ConnectByName checks the host, expands the template and
 * connects the inner socket to the proxy. The inner socket's completions then move the state
 * through the optional prompt wait and the command write to Established. The same completion
 * methods serve both sides: during the handshake they drive it, and once the tunnel stands they
 * pass results on to the sink. Close ends it from any state and wipes what is left of the command.
 */
#include "YUtils/YGenericProxySocket.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "YUtils/TextHelpers.h"
#include "YUtils/YBasicBuffer.h"
#include "YUtils/YSocketResults.h"
#include "platform/ErrorNumbers.h"

namespace {

constexpr uint32_t kPromptReadSize = 1024;
constexpr uint32_t kOwnRequest = 0;

std::string Text(const YString& text) {
    return std::string(static_cast<const char*>(text), static_cast<size_t>(text.GetLength()));
}

}  // namespace

YGenericProxySocket::YGenericProxySocket(IFirewallUI& firewall, ISocket* inner)
    : YWrappedSocket(inner) {
    if (inner_) {
        inner_->SetSink(this);
    }
    proxyHost_ = Text(firewall.GetHost());
    proxyPort_ = firewall.GetPort();
    prompt_ = Text(firewall.GetPrompt());
    command_ = DecodeEscapes(Text(firewall.GetCommand()));
    // A constructor has no return value, so the error is kept in constructionError_ to be reported
    // later.
    if (proxyHost_.empty() || proxyPort_ == 0 || command_.empty()) {
        constructionError_ = YERR_PROXY_NOT_CONFIGURED;
    }
}

YGenericProxySocket::~YGenericProxySocket() {
    references_ = 1 << 30;  // callbacks made while closing cannot delete again
    Close();
}

int32_t YGenericProxySocket::AddRef() {
    return ++references_;
}

int32_t YGenericProxySocket::Release() {
    const int32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

uint32_t YGenericProxySocket::Create(int family, bool outOfBandInline) {
    return CreateWrapped(family, outOfBandInline);
}

uint32_t YGenericProxySocket::Connect(uint32_t id, IInternetAddress* address) {
    if (address == nullptr || address->GetFamily() != AF_INET) {
        // Fail reports under connectId_, so the id is stored before the posted call can run.
        connectId_ = id;
        Post([this] { Fail(YERR_ADDRESS_TYPE); });
        return platform::kErrIoPending;
    }
    YString dotted;
    address->ToString(dotted, false);
    // The template carries only text, so an address takes the same route as a name and passes the
    // same host check.
    return ConnectByName(id, Text(dotted), address->GetPort(), nullptr);
}

uint32_t YGenericProxySocket::ConnectByName(uint32_t id, std::string_view host, uint16_t port,
                                            IHostnameResolverSink* observer) {
    connectId_ = id;
    if (!IsSafeProxyTarget(host)) {
        Post([this] { Fail(platform::kErrHostNotFound); });
        return platform::kErrIoPending;
    }
    // Expanding before the proxy is contacted means that a bad template costs no connection.
    std::optional<std::string> command = ExpandProxyCommand(command_, host, port);
    if (!command) {
        Post([this, id] {
            if (YRef<ISocketSink> sink = sink_) {
                sink->OnClose(id, YERR_PROXY_COMMAND);
            }
        });
        return platform::kErrIoPending;
    }
    expanded_ = std::move(*command);
    if (!inner_) {
        return platform::kErrNotSocket;
    }
    // The state is set before the inner call because OnConnectComplete ignores a completion that
    // finds any state but Connecting. No observer is passed on: the name looked up here is the
    // proxy's, not the target's.
    SetState(State::Connecting);
    return inner_->ConnectByName(id, proxyHost_, proxyPort_, nullptr);
}

uint32_t YGenericProxySocket::Bind(uint32_t, const sockaddr*, socklen_t) {
    return platform::kErrOperationNotSupported;
}

uint32_t YGenericProxySocket::Listen(int) {
    return platform::kErrOperationNotSupported;
}

uint32_t YGenericProxySocket::Accept(uint32_t id, ISocket* target) {
    // The posted call holds references to the listener and the target, so both still exist when
    // the refusal is delivered.
    Post([id, listener = YRef<IListenSocketSink>(listenSink_), held = YRef<ISocket>(target)] {
        if (listener) {
            listener->OnAcceptComplete(id, platform::kErrOperationNotSupported, held.Get(), nullptr,
                                       nullptr);
        }
    });
    return platform::kErrIoPending;
}

uint32_t YGenericProxySocket::Read(uint32_t id, IBuffer* buffer) {
    if (!IsEstablished()) {
        // The buffer is held until the refusal is delivered, while sink_ is looked up only then,
        // so a sink changed in between is respected.
        Post([this, id, held = YRef<IBuffer>(buffer)] {
            if (YRef<ISocketSink> sink = sink_) {
                sink->OnReadComplete(id, platform::kErrNotConnected, held.Get());
            }
        });
        return platform::kErrIoPending;
    }
    // Bytes that came in behind the prompt go out first; reading the inner socket before they are
    // used up would put the stream out of order.
    if (ReadEarlyData(id, buffer)) {
        return platform::kErrIoPending;
    }
    return inner_ ? inner_->Read(id, buffer) : platform::kErrNotSocket;
}

uint32_t YGenericProxySocket::Write(uint32_t id, IBuffer* buffer) {
    if (!IsEstablished()) {
        Post([this, id, held = YRef<IBuffer>(buffer)] {
            if (YRef<ISocketSink> sink = sink_) {
                sink->OnWriteComplete(id, platform::kErrNotConnected, held.Get(), 0);
            }
        });
        return platform::kErrIoPending;
    }
    return inner_ ? inner_->Write(id, buffer) : platform::kErrNotSocket;
}

uint32_t YGenericProxySocket::WriteOutOfBand(uint32_t id, IBuffer* buffer) {
    if (!IsEstablished()) {
        Post([this, id, held = YRef<IBuffer>(buffer)] {
            if (YRef<ISocketSink> sink = sink_) {
                sink->OnWriteOutOfBandComplete(id, platform::kErrNotConnected, held.Get(), 0);
            }
        });
        return platform::kErrIoPending;
    }
    return inner_ ? inner_->WriteOutOfBand(id, buffer) : platform::kErrNotSocket;
}

uint32_t YGenericProxySocket::WriteNow(const void* data, uint32_t length, uint32_t* sent) {
    // Until the tunnel stands nothing goes to the inner socket from here, so the owner's bytes
    // cannot get ahead of the command.
    if (!IsEstablished() || !inner_) {
        return ISocket::WriteNow(data, length, sent);
    }
    return inner_->WriteNow(data, length, sent);
}

uint32_t YGenericProxySocket::Close() {
    KeepAlive keep(this);
    SetState(State::Idle);
    // inner_ is emptied before the inner socket closes, so a call that comes back in finds none.
    // sink_ is still set at this point, which lets completions reported during the close reach the
    // owner.
    if (YRef<ISocket> inner = std::move(inner_)) {
        inner->Close();
    }
    sink_.Reset();
    listenSink_ = nullptr;
    DropPosted();
    promptBuffer_.Reset();
    // Unlike a plain memset ahead of clear, explicit_bzero is not dropped by the optimiser.
    explicit_bzero(expanded_.data(), expanded_.size());
    expanded_.clear();
    earlyData_.clear();
    earlyOffset_ = 0;
    return 0;
}

void YGenericProxySocket::SetSink(ISocketSink* sink) {
    // The old sink is let go when the function returns, after the new one is in place, so code run
    // by that release already sees the new sink.
    YRef<ISocketSink> previous = std::move(sink_);
    sink_ = YRef<ISocketSink>(sink);
}

void YGenericProxySocket::SetListenSink(IListenSocketSink* sink) {
    listenSink_ = sink;
}

uint32_t YGenericProxySocket::GetPeerAddress(IInternetAddress** address) {
    return inner_ ? inner_->GetPeerAddress(address) : platform::kErrNotSocket;
}

uint32_t YGenericProxySocket::GetLocalAddress(IInternetAddress** address) {
    return inner_ ? inner_->GetLocalAddress(address) : platform::kErrNotSocket;
}

// ---- The way to the tunnel ----

void YGenericProxySocket::ReadPrompt() {
    SetState(State::AwaitPrompt);
    // Both are made in the first round and kept for the later ones: a fresh matcher would forget
    // the start of a prompt that is split between two reads.
    if (!promptBuffer_) {
        promptBuffer_ =
            YRef<IBuffer>::Adopt(new (std::nothrow) YBasicBuffer(kPromptReadSize, false));
        matcher_ = std::make_unique<ProxyPromptMatcher>(prompt_);
    }
    if (!promptBuffer_ || !inner_) {
        Fail(YERR_SOCKS_OUT_OF_MEMORY);
        return;
    }
    promptBuffer_->SetLength(0);
    inner_->Read(kOwnRequest, promptBuffer_.Get());
}

void YGenericProxySocket::SendCommand() {
    YRef<IBuffer> buffer = YRef<IBuffer>::Adopt(new (std::nothrow) YBasicBuffer(
        expanded_.data(), static_cast<uint32_t>(expanded_.size()), true));
    // The wipe comes before the allocation check, so the text does not outlive a failure either.
    explicit_bzero(expanded_.data(), expanded_.size());
    expanded_.clear();
    if (!buffer || !inner_) {
        Fail(YERR_SOCKS_OUT_OF_MEMORY);
        return;
    }
    // Set before the write, because OnWriteComplete would otherwise take the command's completion
    // for one of the owner's.
    SetState(State::SendingCommand);
    inner_->Write(kOwnRequest, buffer.Get());
}

void YGenericProxySocket::Fail(uint32_t error) {
    KeepAlive keep(this);
    // Close clears sink_, so the sink and the id are copied first. The sink is called last and
    // finds the socket already torn down.
    YRef<ISocketSink> sink = sink_;
    const uint32_t id = connectId_;
    Close();
    if (sink) {
        sink->OnConnectComplete(id, error);
    }
}

void YGenericProxySocket::OnConnectComplete(uint32_t id, uint32_t error) {
    KeepAlive keep(this);
    if (state_ != State::Connecting) {
        return;
    }
    if (error != 0) {
        SetState(State::Idle);
        if (YRef<ISocketSink> sink = sink_) {
            sink->OnConnectComplete(connectId_, error);
        }
        return;
    }
    if (prompt_.empty()) {
        SendCommand();
    } else {
        ReadPrompt();
    }
}

void YGenericProxySocket::OnReadComplete(uint32_t id, uint32_t error, IBuffer* buffer) {
    KeepAlive keep(this);
    // State and buffer together tell the socket's own prompt read from a read that the owner made
    // through the tunnel.
    if (state_ != State::AwaitPrompt || buffer != promptBuffer_.Get()) {
        if (YRef<ISocketSink> sink = sink_) {
            sink->OnReadComplete(id, error, buffer);
        }
        return;
    }
    if (error != 0 || buffer->GetLength() == 0) {
        // The proxy went away before its prompt: reading again would never end.
        Fail(error != 0 ? error : platform::kErrConnectionReset);
        return;
    }
    const std::string_view piece(reinterpret_cast<const char*>(buffer->GetData()),
                                 buffer->GetLength());
    const std::optional<size_t> used = matcher_->Feed(piece);
    // The matcher remembers how much of the prompt it has, so the next read carries on from there.
    if (!used) {
        ReadPrompt();
        return;
    }
    // With the prompt "> " and the piece "ok> hi", Feed returns 4 and "hi" is kept for the owner.
    // The copy has to be made before the prompt buffer is let go, since piece points into it.
    earlyData_.assign(piece.begin() + static_cast<ptrdiff_t>(*used), piece.end());
    earlyOffset_ = 0;
    promptBuffer_.Reset();
    SendCommand();
}

void YGenericProxySocket::OnWriteComplete(uint32_t id, uint32_t error, IBuffer* buffer,
                                          uint32_t bytes) {
    KeepAlive keep(this);
    // Owner writes are refused until Established, so a completion in this state belongs to the
    // command.
    if (state_ != State::SendingCommand) {
        if (YRef<ISocketSink> sink = sink_) {
            sink->OnWriteComplete(id, error, buffer, bytes);
        }
        return;
    }
    if (error != 0) {
        Fail(error);
        return;
    }
    // Set before the callback, so a sink that reads or writes from inside it finds the tunnel
    // open.
    SetState(State::Established);
    if (YRef<ISocketSink> sink = sink_) {
        sink->OnConnectComplete(connectId_, 0);
    }
}

void YGenericProxySocket::OnWriteOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer,
                                                   uint32_t bytes) {
    KeepAlive keep(this);
    if (YRef<ISocketSink> sink = sink_) {
        sink->OnWriteOutOfBandComplete(id, error, buffer, bytes);
    }
}

void YGenericProxySocket::OnClose(uint32_t id, uint32_t error) {
    KeepAlive keep(this);
    // An established tunnel keeps its state, because Read refuses in any other and early data may
    // still be waiting.
    if (state_ != State::Established) {
        SetState(State::Idle);
    }
    if (YRef<ISocketSink> sink = sink_) {
        sink->OnClose(id, error);
    }
}
