/*
 * Carries a connection from connect, or from bind and accept, through to its close, turning the
 * inner socket's completions into calls on the owner. Create must come before a connect or listen;
 * it opens the socket, and Prepare then makes the helper window, the one step an accepted
 * connection still needs. Both kinds of connection pass through CompleteConnect, which reports the
 * outcome, starts the first read and offers sending. Close silences the owner at once but keeps
 * the socket while data writes are outstanding, until OnWriteComplete calls it again or the stall
 * timer gives up on them.
 */
#include "src/connection/net/TCPSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "YUtils/YAddressFactory.h"
#include "YUtils/YIoSocket.h"
#include "YUtils/YSocksSocket.h"
#include "platform/ErrorNumbers.h"
#include "src/connection/net/SocketHelperWnd.h"
#include "src/util/ResultCodes.h"

intptr_t SocketHelperWnd::onMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message != kAnnounce) {
        return 0;
    }
    if (socket_ == nullptr) {
        return -1;
    }
    // May destroy this window; nothing touches it afterwards.
    socket_->AnnounceQueuedData();
    return 0;
}

void SocketHelperWnd::onTimer(uint32_t id) {
    if (id == kCloseStallTimer && socket_ != nullptr) {
        // May destroy this window; nothing touches it afterwards.
        socket_->AbandonOutstandingWrites();
    }
}

bool TCPSocket::IsDroppedOrAborted(uint32_t error) {
    return error == platform::kErrNetworkNameDeleted || error == platform::kErrOperationAborted;
}

TCPSocket::TCPSocket(INetworkConnectionSink* owner, ISocket* socket, int32_t closeStallSeconds)
    : NetworkConnection(owner),
      closeStallSeconds_(closeStallSeconds),
      socket_(socket),
      closeStallTimer_(SocketHelperWnd::kCloseStallTimer) {
    if (socket_) {
        socket_->SetSink(this);
        socket_->SetListenSink(this);
    }
}

TCPSocket::~TCPSocket() {
    // Detach cuts the window's pointer back to this object before anything is torn down, so no
    // message or tick can reach a half-destroyed socket.
    if (helper_) {
        helper_->Detach();
        closeStallTimer_.stop();
        helper_.reset();
    }
    if (YRef<ISocket> inner = std::move(socket_)) {
        inner->Close();
    }
}

int32_t TCPSocket::AddRef() {
    return ++references_;
}

int32_t TCPSocket::Release() {
    // The new count is kept in a local because the object, and references_ with it, may be gone by
    // the return.
    const int32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

bool TCPSocket::Create() {
    if (owner_ == nullptr || !socket_) {
        return false;
    }
    if (const uint32_t error = socket_->Create(AF_INET, false); error != 0) {
        lastError_ = error;
        return false;
    }
    return Prepare();
}

bool TCPSocket::Prepare() {
    int size = 0;
    // A size that can't be read, or is 0, falls back to 8192 bytes. The result becomes the
    // capacity of the buffers that StartRead makes.
    receiveBufferSize_ = GetBufferSize(0, &size) && size > 0 ? size : 8192;
    if (!helper_) {
        helper_ = std::make_unique<SocketHelperWnd>(this);
    }
    return helper_->registered();
}

bool TCPSocket::ConnectByName(std::string_view host, uint16_t port) {
    if (socket_) {
        socket_->ConnectByName(requestId_, host, port, nullptr);
    }
    lastError_ = platform::kErrWouldBlock;
    return false;
}

bool TCPSocket::ConnectByAddress(const sockaddr* address, socklen_t length) {
    YRef<IInternetAddress> target =
        YRef<IInternetAddress>::Adopt(CreateAddressFromSockAddr(address, length));
    // An address of an unknown kind fails at once with its own error instead of 10035, and no
    // OnConnected follows.
    if (!target) {
        lastError_ = KMQ_E_ADDRESS_TYPE;
        return false;
    }
    if (socket_) {
        socket_->Connect(requestId_, target.Get());
    }
    lastError_ = platform::kErrWouldBlock;
    return false;
}

bool TCPSocket::Listen(int backlog, std::string_view host, uint16_t port) {
    // Through a SOCKS firewall the firewall listens, for a connection from that host.
    if (auto* socks = dynamic_cast<YSocksSocket*>(socket_.Get())) {
        socks->BindTo(requestId_, host, port);
        lastError_ = platform::kErrWouldBlock;
        return false;
    }
    // Otherwise here, on the address asked for (every interface by default) and a port the
    // system picks.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // listenAddress_ is already in network order, so only the constant is converted.
    local.sin_addr.s_addr = listenAddress_ != 0 ? listenAddress_ : htonl(INADDR_ANY);
    if (socket_) {
        socket_->Bind(requestId_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    lastError_ = platform::kErrWouldBlock;
    return false;
}

// Called by the owner, and again by OnWriteComplete when a write ends while the close is waiting.
// Each such call that still finds data writes restarts the stall timer, so a slow transfer that
// keeps moving is not cut off.
uint32_t TCPSocket::Close() {
    KeepAlive keep(this);
    closing_ = true;
    // Bytes sent in place are already with the kernel: the empty write waits for nothing.
    const int dataWrites = outstandingWrites_ - (wakeOutstanding_ ? 1 : 0);
    if (dataWrites > 0 || !socket_) {
        closePending_ = true;
        if (socket_) {
            WatchDeferredClose();
        }
        return 0;
    }
    closePending_ = false;
    closeStallTimer_.stop();
    // socket_ is emptied before the inner Close, so a callback arriving during it finds no socket
    // to use, and a repeated Close has nothing left to close. The local keeps the socket alive
    // until its Close has returned.
    YRef<ISocket> inner = std::move(socket_);
    inner->Close();
    return 0;
}

void TCPSocket::WatchDeferredClose() {
    if (!helper_) {
        return;
    }
    const int32_t configured = closeStallSeconds_;
    const uint32_t seconds = configured > 0 ? static_cast<uint32_t>(configured)
                                            : static_cast<uint32_t>(kDefaultCloseStallSeconds);
    // The cap of one day keeps the product within 32 bits: 86400 s becomes 86400000 ms, while an
    // uncapped 4294968 s would wrap round. A setting of 0 has become 180 s by now, so the timer
    // runs for 180000 ms.
    closeStallTimer_.startOneShot(helper_.get(), std::min<uint32_t>(seconds, 24 * 60 * 60) * 1000u);
}

void TCPSocket::AbandonOutstandingWrites() {
    KeepAlive keep(this);
    // The timer may fire after the last write has already completed the close; then nothing is
    // left to abandon.
    if (!closePending_ || !socket_) {
        return;
    }
    // The writes end as aborted, which nobody hears of any more; the close completes.
    closePending_ = false;
    YRef<ISocket> inner = std::move(socket_);
    inner->Close();
}

void TCPSocket::OnConnectComplete(uint32_t id, uint32_t error) {
    CompleteConnect(error);
}

// Shared end of a connect and an accept. The owner may call Close from inside its callback, so
// socket_ and Owner() are both looked at again before the first read starts and before sending is
// offered. On an error the report is the only step.
void TCPSocket::CompleteConnect(uint32_t error) {
    KeepAlive keep(this);
    lastError_ = error;
    connected_ = error == 0;
    if (INetworkConnectionSink* owner = Owner()) {
        if (accepted_) {
            // listening_ is passed on only as a value to compare and is not dereferenced, so the
            // listening connection need not exist any more.
            owner->OnAccepted(listening_, error, this);
        } else {
            owner->OnConnected(GetIdentity(), error);
        }
    }
    if (error != 0 || !socket_) {
        return;
    }
    StartRead();
    if (INetworkConnectionSink* owner = Owner()) {
        owner->OnReadyToSend(GetIdentity(), 0);
    }
}

// Reached from the inner socket and also from OnReadComplete when the stream ends or a read fails.
// It only reports: socket_ stays in place until the owner calls Close or the last reference goes.
void TCPSocket::OnClose(uint32_t id, uint32_t error) {
    KeepAlive keep(this);
    lastError_ = error;
    connected_ = false;
    if (INetworkConnectionSink* owner = Owner()) {
        owner->OnClosed(GetIdentity(), error);
    }
}

// Turns a finished bind into a listener: listen, create the socket that will carry the incoming
// connection, then accept into it. The first error skips the remaining steps and is what
// OnListening reports.
void TCPSocket::OnBindComplete(uint32_t id, uint32_t error) {
    KeepAlive keep(this);
    INetworkConnectionSink* owner = Owner();
    if (error == 0 && socket_) {
        error = socket_->Listen(1);
    }
    if (error == 0) {
        auto* incoming = new (std::nothrow) YIoSocket();
        if (incoming == nullptr) {
            error = KMQ_E_OUTOFMEMORY;
        } else {
            YRef<ISocket> target = YRef<ISocket>::Adopt(incoming);
            error = target->Create(AF_INET, false);
            if (error == 0) {
                // The accept is issued before OnListening, so when the owner passes the port on to
                // a peer, a request to take that peer is already waiting.
                socket_->Accept(requestId_, target.Get());
            }
        }
    }
    if (owner != nullptr) {
        owner->OnListening(GetIdentity(), error);
    }
}

void TCPSocket::OnAcceptComplete(uint32_t id, uint32_t error, ISocket* socket,
                                 IInternetAddress* local, IInternetAddress* remote) {
    KeepAlive keep(this);
    lastError_ = error;
    // A listener that is closed before anyone connects ends this way, and the owner is not told of
    // an accept that it gave up itself.
    if (IsDroppedOrAborted(error)) {
        return;
    }
    INetworkConnectionSink* owner = Owner();
    if (owner == nullptr) {
        return;
    }
    if (error != 0) {
        owner->OnAccepted(GetIdentity(), error, nullptr);
        return;
    }
    if (socket != nullptr && socket == socket_.Get()) {
        // A firewall's bind hands over the tunnel that carried it: this connection is the data
        // connection, and the owner keeps the reference it holds.
        accepted_ = true;
        // The connection names itself as the listening one, so CompleteConnect reports OnAccepted
        // under the identity the owner already knows.
        listening_ = GetIdentity();
        CompleteConnect(0);
        return;
    }
    auto* connection = new (std::nothrow) TCPSocket(owner, socket);
    if (connection == nullptr) {
        owner->OnAccepted(GetIdentity(), KMQ_E_OUTOFMEMORY, nullptr);
        return;
    }
    connection->accepted_ = true;
    connection->listening_ = GetIdentity();
    if (!connection->Prepare()) {
        connection->Close();
        // This drops the only reference and deletes the new connection. The owner has not seen it
        // yet, so it gets a null connection with the error.
        connection->Release();
        owner->OnAccepted(GetIdentity(), KMQ_E_OUTOFMEMORY, nullptr);
        return;
    }
    // The owner takes over the connection's first reference in OnAccepted.
    connection->CompleteConnect(0);
}

// Common body of the two address getters, which differ only in the call made by nameOf. For a
// 16-byte record, a *length of 8 fails with 10014 and copies nothing, while a *length of 28 copies
// 16 bytes and becomes 16.
template <class NameOf>
uint32_t TCPSocket::CopyAddress(sockaddr* address, socklen_t* length, NameOf nameOf) {
    if (!socket_) {
        lastError_ = platform::kErrNotSocket;
        return lastError_;
    }
    IInternetAddress* raw = nullptr;
    lastError_ = nameOf(&raw);
    // Adopted before the error is looked at, so an address that was handed out together with an
    // error is released too.
    YRef<IInternetAddress> own = YRef<IInternetAddress>::Adopt(raw);
    if (lastError_ != 0) {
        return lastError_;
    }
    const sockaddr* record = nullptr;
    socklen_t size = 0;
    if (!own || !own->GetSockAddr(&record, &size)) {
        lastError_ = KMQ_E_ADDRESS_TYPE;
        return lastError_;
    }
    if (address == nullptr || length == nullptr || *length < size) {
        lastError_ = platform::kErrBadAddress;
        return lastError_;
    }
    memcpy(address, record, size);
    *length = size;
    return lastError_;
}

uint32_t TCPSocket::GetLocalAddress(sockaddr* address, socklen_t* length) {
    return CopyAddress(address, length,
                       [this](IInternetAddress** out) { return socket_->GetLocalAddress(out); });
}

uint32_t TCPSocket::GetPeerAddress(sockaddr* address, socklen_t* length) {
    return CopyAddress(address, length,
                       [this](IInternetAddress** out) { return socket_->GetPeerAddress(out); });
}

bool TCPSocket::Shutdown(int how) {
    if (!socket_) {
        lastError_ = platform::kErrNotSocket;
        return false;
    }
    // Values outside the range the socket call knows are folded into it: 7, for instance, becomes
    // 2.
    lastError_ = socket_->Shutdown(how == 0 || how == 1 ? how : 2);
    return lastError_ == 0;
}

// The return value alone tells whether the size was set: after a failure *size may still hold the
// current size, because the read-back replaces the -1.
bool TCPSocket::SetBufferSize(int which, int* size) {
    if (!socket_ || size == nullptr) {
        return false;
    }
    const int option = which == 0 ? SO_RCVBUF : SO_SNDBUF;
    const bool set = socket_->SetOption(option, size, sizeof(int), SOL_SOCKET) == 0;
    if (!set) {
        *size = -1;
    }
    // The kernel keeps its own notion of the size (Linux doubles it): read back what it took.
    int actual = 0;
    socklen_t length = sizeof actual;
    if (socket_->GetOption(option, &actual, &length, SOL_SOCKET) == 0) {
        *size = actual;
    }
    if (which == 0 && *size > 0) {
        // Later reads use the size the kernel reported. If 65536 was asked for and 131072 is read
        // back, the next read buffer holds 131072 bytes, and a spare buffer of the old capacity is
        // dropped by StartRead.
        receiveBufferSize_ = *size;
    }
    return set;
}

bool TCPSocket::GetBufferSize(int which, int* size) {
    if (!socket_ || size == nullptr) {
        return false;
    }
    int actual = 0;
    socklen_t length = sizeof actual;
    const int option = which == 0 ? SO_RCVBUF : SO_SNDBUF;
    const bool ok = socket_->GetOption(option, &actual, &length, SOL_SOCKET) == 0;
    *size = ok ? actual : -1;
    return ok;
}

bool TCPSocket::SetNoDelay(bool on) {
    if (!socket_) {
        return false;
    }
    // The option takes an int at the TCP level, not at SOL_SOCKET, so the bool is widened first.
    const int value = on ? 1 : 0;
    return socket_->SetOption(TCP_NODELAY, &value, sizeof value, IPPROTO_TCP) == 0;
}
