/*
 * Gives a non-blocking socket an interface of requests and completions: a request is queued under
 * an id and its result comes back through a sink. Post queues a Completion and sends a message,
 * OnMessage takes it up, and Deliver picks the sink's method. Finished writes and accepts have
 * queues apart from posted_, so that a close can still hand them out with their own results before
 * it aborts the waiting requests. Create comes first, as it makes both the socket and the target
 * for the messages.
 */
#include "YUtils/YIoSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "YUtils/YAddressFactory.h"
#include "YUtils/YSocketResults.h"
#include "platform/ErrorNumbers.h"

using platform::kErrIoPending;
using platform::kErrNoBufferSpace;
using platform::kErrOperationAborted;
using platform::kErrWouldBlock;
namespace SocketEvent = platform::SocketEvent;

YIoSocket::YIoSocket() = default;

YIoSocket::~YIoSocket() {
    // Callbacks made while closing may take and drop references; none of them may delete again.
    references_ = 1 << 30;
    CloseSocket();
}

int32_t YIoSocket::AddRef() {
    return ++references_;
}

int32_t YIoSocket::Release() {
    const int32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

void YIoSocket::ResetStreamState() {
    // A new socket is not connected yet and cannot take data, so writing starts out blocked.
    writeBlocked_ = true;
    sentOfHead_ = 0;
    readable_ = false;
    peerClosed_ = false;
    writeError_ = 0;
    waitingConnections_ = 0;
}

uint32_t YIoSocket::Create(int family, bool outOfBandInline) {
    if (family != AF_INET) {
        return platform::kErrFamilyNotSupported;
    }
    if (const uint32_t error = create(); error != 0) {
        return error;
    }
    // Results travel as messages, so a socket without a target for them is closed again.
    if (!YNotificationSink::Create()) {
        close();
        return YERR_NO_NOTIFICATION_WINDOW;
    }
    // The kernel's own buffer sizes are kept: setting them turns off its autotuning.
    ResetStreamState();
    outOfBandInline_ = outOfBandInline;
    if (outOfBandInline) {
        const int on = 1;
        // With this option urgent data arrives within the normal stream.
        return setOption(SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    }
    return 0;
}

void YIoSocket::SetSink(ISocketSink* sink) {
    sink_ = YRef<ISocketSink>(sink);
    // The first sink that also implements IBindSocketSink takes this role and keeps it until the
    // close. For any other sink the cast gives null, which leaves the place open for the next one
    // set.
    if (bindSink_ == nullptr) {
        bindSink_ = dynamic_cast<IBindSocketSink*>(sink);
    }
}

void YIoSocket::SetListenSink(IListenSocketSink* sink) {
    listenSink_ = YRef<IListenSocketSink>(sink);
    if (bindSink_ == nullptr) {
        bindSink_ = dynamic_cast<IBindSocketSink*>(sink);
    }
}

uint32_t YIoSocket::Bind(uint32_t id, const sockaddr* address, socklen_t length) {
    const uint32_t error = bind(address, length);
    // The bind has already been done at this point; only the report differs. Without a bind sink
    // the result is returned, with one it is posted, and the call returns pending even for a
    // failed bind.
    if (bindSink_ == nullptr) {
        return error;
    }
    Completion done;
    done.message = kBindDone;
    done.id = id;
    done.error = error;
    Post(std::move(done));
    return kErrIoPending;
}

uint32_t YIoSocket::Listen(int backlog) {
    // Events are asked for before listening starts, so that a connection arriving at once is
    // already watched for.
    if (const uint32_t error = select(SocketEvent::Accept | SocketEvent::Close); error != 0) {
        return error;
    }
    return listen(backlog);
}

uint32_t YIoSocket::ConnectByName(uint32_t id, std::string_view host, uint16_t port,
                                  IHostnameResolverSink* observer) {
    KeepAlive keep(this);
    Request request;
    request.id = id;
    request.observer = YRef<IHostnameResolverSink>(observer);
    // Queued before the lookup, because the resolver may report from inside ResolveName and
    // OnResolveComplete takes its request from the front of this queue.
    connects_.push_back(std::move(request));
    IHostnameResolver* resolver = YGetHostnameResolver();
    if (resolver == nullptr) {
        OnResolveComplete(0, kErrNoBufferSpace, YResolveResult{});
        return 0;
    }
    lookupResolver_ = YRef<IHostnameResolver>(resolver);
    // A lookup that cannot start has already been reported when this returns.
    return resolver->ResolveName(this, 0, host, port) != 0 ? kErrIoPending : 0;
}

void YIoSocket::OnResolveComplete(uint32_t id, uint32_t error, const YResolveResult& result) {
    KeepAlive keep(this);
    lookupResolver_.Reset();
    if (connects_.empty()) {
        return;  // closed meanwhile
    }
    // Taken off the queue before Connect is called, since Connect does nothing while connects_ has
    // an entry.
    Request request = std::move(connects_.front());
    connects_.pop_front();
    if (request.observer) {
        request.observer->OnResolveComplete(0, error, result);
        request.observer.Reset();
    }
    if (error == 0 && result.addresses.empty()) {
        error = YERR_ADDRESS_TYPE;
    }
    if (error == 0) {
        // The observer's callback may have closed the socket, so it is tested again here. Only the
        // first address of the result is tried.
        if (isOpen()) {
            Connect(request.id, result.addresses.front().Get());
            return;
        }
        error = kErrOperationAborted;
    }
    Completion failed;
    failed.message = kConnectFailed;
    failed.id = request.id;
    failed.error = error;
    Post(std::move(failed));
}

uint32_t YIoSocket::Connect(uint32_t id, IInternetAddress* address) {
    // While a connect is waiting, another one is not started: the call returns 0 and no completion
    // follows for its id.
    if (!connects_.empty()) {
        return 0;
    }
    Request request;
    request.id = id;
    connects_.push_back(std::move(request));
    uint32_t error = select(SocketEvent::Read | SocketEvent::Write | SocketEvent::OutOfBand |
                            SocketEvent::Connect | SocketEvent::Close);
    if (error == 0) {
        const sockaddr* target = nullptr;
        socklen_t length = 0;
        if (address == nullptr || !address->GetSockAddr(&target, &length)) {
            error = YERR_ADDRESS_TYPE;
        } else if (error = connect(target, length); error == kErrWouldBlock) {
            error = 0;
        }
    }
    if (error == 0) {
        return kErrIoPending;
    }
    // The entry is taken back so that onConnect cannot report this request again. The error is
    // both returned and posted as a completion.
    connects_.pop_back();
    Completion failed;
    failed.message = kConnectFailed;
    failed.id = id;
    failed.error = error;
    Post(std::move(failed));
    return error;
}

uint32_t YIoSocket::Shutdown(int how) {
    return shutdown(how);
}

uint32_t YIoSocket::SetInheritable(bool inheritable) {
    return setInheritable(inheritable);
}

uint32_t YIoSocket::SetOption(int option, const void* value, socklen_t length, int level) {
    return setOption(level, option, value, length);
}

uint32_t YIoSocket::GetOption(int option, void* value, socklen_t* length, int level) {
    return getOption(level, option, value, length);
}

namespace {

// nameOf fills in the address and its length, which is all that differs between the peer's and the
// local name. The output is nulled before anything can fail; on success the caller owns the
// reference.
template <class NameOf>
uint32_t MakeAddress(IInternetAddress** out, NameOf nameOf) {
    if (out == nullptr) {
        return platform::kErrBadAddress;
    }
    *out = nullptr;
    sockaddr_storage address{};
    socklen_t length = 0;
    if (const uint32_t error = nameOf(address, length); error != 0) {
        return error;
    }
    *out = CreateAddressFromSockAddr(reinterpret_cast<const sockaddr*>(&address), length);
    return *out != nullptr ? 0 : YERR_ADDRESS_TYPE;
}

}  // namespace

uint32_t YIoSocket::GetPeerAddress(IInternetAddress** address) {
    return MakeAddress(address,
                       [this](sockaddr_storage& a, socklen_t& l) { return peerName(a, l); });
}

uint32_t YIoSocket::GetLocalAddress(IInternetAddress** address) {
    return MakeAddress(address,
                       [this](sockaddr_storage& a, socklen_t& l) { return localName(a, l); });
}

uint32_t YIoSocket::GetLocalName(std::string& address, uint16_t& port) const {
    // Cleared first, so that after an error the caller finds an empty address and port 0.
    address.clear();
    port = 0;
    sockaddr_storage local{};
    socklen_t length = 0;
    if (const uint32_t error = localName(local, length); error != 0) {
        return error;
    }
    // The length is checked as well as the family before the storage is read as a sockaddr_in.
    if (local.ss_family != AF_INET || length < static_cast<socklen_t>(sizeof(sockaddr_in))) {
        return YERR_ADDRESS_TYPE;
    }
    const auto& in = reinterpret_cast<const sockaddr_in&>(local);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) == nullptr) {
        return YERR_ADDRESS_TYPE;
    }
    address = text;
    port = ntohs(in.sin_port);
    return 0;
}

uint32_t YIoSocket::Close() {
    // The sinks called during the close may drop the last reference. The destructor has raised the
    // count itself and so goes straight to CloseSocket.
    KeepAlive keep(this);
    CloseSocket();
    return 0;
}

// The order matters: the socket is closed first, then finished writes and accepts are delivered,
// then waiting reads, writes and accepts are aborted. The sinks are let go only after that,
// because Deliver needs them.
void YIoSocket::CloseSocket() {
    close();
    // Finished requests keep their own results.
    DeliverFinishedWrites();
    while (!finishedAccepts_.empty()) {
        DeliverOneFinishedAccept();
    }
    // Queued requests end as aborted. Callbacks may queue more; those wait for the next close.
    std::deque<Request> reads = std::move(reads_);
    std::deque<Request> writes = std::move(writes_);
    std::deque<Request> accepts = std::move(accepts_);
    // A moved-from deque is valid but not promised to be empty, so each one is cleared explicitly.
    reads_.clear();
    writes_.clear();
    accepts_.clear();
    sentOfHead_ = 0;
    for (Request& request : reads) {
        Completion done;
        done.message = kReadDone;
        done.id = request.id;
        done.buffer = std::move(request.buffer);
        // An aborted read gives its buffer back with no bytes in it.
        done.buffer->SetLength(0);
        done.error = kErrOperationAborted;
        Deliver(done);
    }
    for (Request& request : writes) {
        Completion done = WriteDone(request, kErrOperationAborted, 0);
        Deliver(done);
    }
    for (Request& request : accepts) {
        Completion done;
        done.message = kAcceptDone;
        done.id = request.id;
        done.socket = std::move(request.socket);
        done.error = kErrOperationAborted;
        Deliver(done);
    }
    // Nothing reaches the owners after a close: a lookup still running is called off, and
    // completions already posted find no sink.
    connects_.clear();
    if (lookupResolver_) {
        // The id 0 is the one that ConnectByName gave to ResolveName.
        lookupResolver_->CancelResolve(this, 0);
        lookupResolver_.Reset();
    }
    bindSink_ = nullptr;
    sink_.Reset();
    listenSink_.Reset();
    ResetStreamState();
}

void YIoSocket::onConnect(uint32_t error) {
    KeepAlive keep(this);
    if (connects_.empty()) {
        return;
    }
    const uint32_t id = connects_.front().id;
    // Removed before the callback, so that the sink can start a new connect from inside it.
    connects_.pop_front();
    if (YRef<ISocketSink> sink = sink_) {
        sink->OnConnectComplete(id, error);
    }
}

void YIoSocket::onClose(uint32_t error) {
    KeepAlive keep(this);
    // Set before the queued requests are served, so code that runs from here on already sees the
    // peer as gone.
    peerClosed_ = true;
    ProcessReads(Delivery::Now, true);
    while (!accepts_.empty() && AcceptOne(Delivery::Now)) {
    }
}

void YIoSocket::Post(Completion completion) {
    const uint32_t message = completion.message;
    switch (message) {
        case kWritesDone:
        case kOutOfBandWritesDone:
            finishedWrites_.push_back(std::move(completion));
            break;
        case kAcceptDone:
            finishedAccepts_.push_back(std::move(completion));
            break;
        default:
            posted_.push_back(std::move(completion));
            break;
    }
    // The message carries no data: it only says that something waits, and the order of the queue
    // decides what is delivered.
    PostMessage(message, 0, 0);
}

void YIoSocket::Complete(Completion completion, Delivery delivery) {
    if (delivery == Delivery::Posted) {
        Post(std::move(completion));
    } else {
        Deliver(completion);
    }
}

void YIoSocket::Deliver(Completion& done) {
    // A reference of its own keeps the sink alive if the callback closes the socket, which resets
    // sink_. Without a sink the completion is dropped.
    YRef<ISocketSink> sink = sink_;
    switch (done.message) {
        case kReadDone:
            if (sink) {
                sink->OnReadComplete(done.id, done.error, done.buffer.Get());
            }
            break;
        case kOutOfBandReadDone:
            if (sink) {
                sink->OnReadOutOfBandComplete(done.id, done.error, done.buffer.Get());
            }
            break;
        case kWritesDone:
        case kOutOfBandWritesDone:
            // The completion's flag decides and not the message, because both kinds of write share
            // one queue and either message can deliver either kind.
            if (sink && done.outOfBand) {
                sink->OnWriteOutOfBandComplete(done.id, done.error, done.buffer.Get(), done.bytes);
            } else if (sink) {
                sink->OnWriteComplete(done.id, done.error, done.buffer.Get(), done.bytes);
            }
            break;
        case kConnectFailed:
            if (sink) {
                sink->OnConnectComplete(done.id, done.error);
            }
            break;
        case kPeerClosed:
            if (sink) {
                sink->OnClose(done.id, done.error);
            }
            break;
        case kAcceptDone:
            if (YRef<IListenSocketSink> listen = listenSink_) {
                listen->OnAcceptComplete(done.id, done.error, done.socket.Get(), done.local.Get(),
                                         done.remote.Get());
            }
            break;
        case kBindDone:
            if (bindSink_ != nullptr) {
                // Held for the callback, which may close the socket and clear bindSink_.
                YRef<IBindSocketSink> bindSink(bindSink_);
                bindSink->OnBindComplete(done.id, done.error);
            }
            break;
        default:
            break;
    }
}

void YIoSocket::DeliverFinishedWrites() {
    while (!finishedWrites_.empty()) {
        // Taken off the queue before delivery, so a callback that closes the socket cannot have
        // the same result delivered twice.
        Completion done = std::move(finishedWrites_.front());
        finishedWrites_.pop_front();
        Deliver(done);
    }
}

void YIoSocket::DeliverOneFinishedAccept() {
    // A close may have emptied the queue before its messages arrive.
    if (finishedAccepts_.empty()) {
        return;
    }
    Completion done = std::move(finishedAccepts_.front());
    finishedAccepts_.pop_front();
    Deliver(done);
}

intptr_t YIoSocket::OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    KeepAlive keep(this);
    switch (message) {
        case kWritesDone:
        case kOutOfBandWritesDone:
            // One message delivers all finished writes: after two posts the first message hands
            // out both, and the second finds the queue empty. Accepts go one to a message.
            DeliverFinishedWrites();
            break;
        case kAcceptDone:
            DeliverOneFinishedAccept();
            break;
        case kReadDone:
        case kConnectFailed:
        case kPeerClosed:
        case kOutOfBandReadDone:
        case kBindDone:
            // These kinds share one queue, so the front entry need not be of the kind that the
            // message names; Deliver goes by the entry's own. The queue can also be empty.
            if (!posted_.empty()) {
                Completion done = std::move(posted_.front());
                posted_.pop_front();
                Deliver(done);
            }
            break;
        default:
            break;
    }
    return 0;
}
