// Accepting connections with YIoSocket.

#include <netinet/in.h>

#include "YUtils/YAddressFactory.h"
#include "YUtils/YIoSocket.h"
#include "YUtils/YSocketResults.h"
#include "platform/ErrorNumbers.h"

using platform::kErrInvalidArgument;
using platform::kErrNotSocket;
using platform::kErrWouldBlock;
namespace SocketEvent = platform::SocketEvent;

// Except for a null target, the result comes only through the completion: kErrIoPending is
// returned even when a connection is taken right here.
uint32_t YIoSocket::Accept(uint32_t id, ISocket* target) {
    if (target == nullptr) {
        return kErrInvalidArgument;
    }
    Request request;
    request.id = id;
    request.socket = YRef<ISocket>(target);
    accepts_.push_back(std::move(request));
    if (waitingConnections_ > 0) {
        KeepAlive keep(this);
        --waitingConnections_;
        AcceptOne(Delivery::Posted);
    }
    return platform::kErrIoPending;
}

void YIoSocket::onAccept(uint32_t error) {
    KeepAlive keep(this);
    if (accepts_.empty()) {
        // Counts notifications that find no request queued, so a later Accept can take the
        // connection without another one. After two of them the count is 2, and the next two
        // Accept calls bring it to 0.
        ++waitingConnections_;
        return;
    }
    AcceptOne(Delivery::Now);
}

// Serves the oldest request. A target that is not a YIoSocket completes with kErrNotSocket, since
// accept needs the platform socket behind the interface.
bool YIoSocket::AcceptOne(Delivery delivery) {
    auto* target = dynamic_cast<YIoSocket*>(accepts_.front().socket.Get());
    uint32_t error = kErrNotSocket;
    YRef<IInternetAddress> local;
    YRef<IInternetAddress> remote;
    if (target != nullptr) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        error = accept(*target, &peer, &peerLength);
        if (error == kErrWouldBlock) {
            // The connection went away before it was taken; wait for the next one.
            return false;
        }
        if (error == 0) {
            error = target->PrepareAccepted();
        }
        if (error == 0) {
            remote = YRef<IInternetAddress>::Adopt(
                CreateAddressFromSockAddr(reinterpret_cast<const sockaddr*>(&peer), peerLength));
            sockaddr_storage own{};
            socklen_t ownLength = 0;
            // A failure here only leaves the local address null; the accept still succeeds.
            if (target->localName(own, ownLength) == 0) {
                local = YRef<IInternetAddress>::Adopt(
                    CreateAddressFromSockAddr(reinterpret_cast<const sockaddr*>(&own), ownLength));
            }
        }
    }
    // The request leaves the queue before Complete, because a sink called back from there may call
    // Accept again.
    Request request = std::move(accepts_.front());
    accepts_.pop_front();
    Completion done;
    done.message = kAcceptDone;
    done.id = request.id;
    done.socket = std::move(request.socket);
    done.error = error;
    done.local = std::move(local);
    done.remote = std::move(remote);
    Complete(std::move(done), delivery);
    return true;
}

// Runs on the accepted socket, not the listener. The window comes first because posted completions
// need it; without an event loop the new connection is closed. The state is reset before select
// asks for notifications.
uint32_t YIoSocket::PrepareAccepted() {
    if (!YNotificationSink::Create()) {
        close();
        return YERR_NO_NOTIFICATION_WINDOW;
    }
    ResetStreamState();
    return select(SocketEvent::Read | SocketEvent::Write | SocketEvent::OutOfBand |
                  SocketEvent::Close);
}
