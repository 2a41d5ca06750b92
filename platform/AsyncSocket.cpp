/*
 * Translates between epoll readiness, kernel calls and the one-shot notifications of a socket.
 * Calls such as select, receive and send change the selected bits or the armed flags, and sync
 * turns these into a loop watch through wantedEvents. When the loop reports readiness, onReady
 * goes by the state to finishConnect, notifyConnected or the accept handler. Each path clears a
 * flag before calling its handler, so that a call made inside the handler can set it again.
 * Handlers may destroy the object, so a shared alive flag is tested before members are touched
 * after them.
 */
#include "platform/AsyncSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ErrorNumbers.h"

namespace platform {

namespace {

// Reads errno, so it must run directly after the failed call, before anything else can overwrite
// it.
uint32_t lastSocketError() {
    return socketErrorFromErrno(errno);
}

// Errors after which the connection is gone for good.
bool breaksConnection(int err) {
    // Errors not listed, such as EAGAIN, belong to the one call that met them and are not kept in
    // hardError_.
    switch (err) {
        case ECONNRESET:
        case EPIPE:
        case ETIMEDOUT:
        case ECONNABORTED:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETRESET:
            return true;
        default:
            return false;
    }
}

}  // namespace

AsyncSocket::AsyncSocket() = default;

AsyncSocket::AsyncSocket(EventLoop& loop) : anchor_(loop) {}

// The flag is cleared before the close, so the copies held by the watch callback and by a running
// handler tell them that the members are gone.
AsyncSocket::~AsyncSocket() {
    *alive_ = false;
    close();
}

// Gives a new connection a fresh start, so that a reused object does not inherit an old error or
// shutdown. Write alone starts unarmed: finishConnect and accept arm it once the connection
// exists.
void AsyncSocket::resetArms() {
    readArmed_ = true;
    oobArmed_ = true;
    writeArmed_ = false;
    acceptArmed_ = true;
    closeArmed_ = true;
    finished_ = false;
    sendShutDown_ = false;
    hardError_ = 0;
}

uint32_t AsyncSocket::create() {
    if (fd_ >= 0) {
        return kErrInvalidArgument;
    }
    // Setting both flags in the socket call leaves no moment in which another thread could fork
    // and exec with the fd inherited.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return lastSocketError();
    }
    fd_ = fd;
    state_ = State::Created;
    // A selection does not carry over to a new fd; select has to be called again after create.
    selected_ = 0;
    resetArms();
    return 0;
}

void AsyncSocket::close() {
    // The watch goes first, while the number still names this socket. Once closed, the kernel may
    // give the same number to another file.
    stopWatching();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    state_ = State::None;
}

uint32_t AsyncSocket::select(uint32_t events) {
    if (fd_ < 0) {
        return kErrNotSocket;
    }
    if (!hasLoop()) {
        return kErrNetworkDown;
    }
    // The new mask replaces the old one. Armed flags stay as they are, so selecting Read again
    // does not repeat a read notification that no receive has answered.
    selected_ = events;
    sync();
    return 0;
}

uint32_t AsyncSocket::bind(const sockaddr* address, socklen_t length) {
    if (fd_ < 0) {
        return kErrNotSocket;
    }
    return ::bind(fd_, address, length) == 0 ? 0 : lastSocketError();
}

uint32_t AsyncSocket::listen(int backlog) {
    if (fd_ < 0) {
        return kErrNotSocket;
    }
    if (::listen(fd_, backlog) != 0) {
        return lastSocketError();
    }
    state_ = State::Listening;
    acceptArmed_ = true;
    sync();
    return 0;
}

uint32_t AsyncSocket::connect(const sockaddr* address, socklen_t length) {
    if (fd_ < 0) {
        return kErrNotSocket;
    }
    if (state_ != State::Created) {
        return state_ == State::Connecting ? kErrAlreadyInProgress : kErrAlreadyConnected;
    }
    if (!hasLoop()) {
        return kErrNetworkDown;
    }
    int rc;
    do {
        rc = ::connect(fd_, address, length);
    } while (rc != 0 && errno == EINTR);
    // On an immediate failure the state is still Created, so the caller may try another address on
    // the same fd.
    if (rc != 0 && errno != EINPROGRESS) {
        return lastSocketError();
    }
    // Even a connect that is already done is reported from the loop, like any other.
    resetArms();
    // The state must change before sync, which watches a connecting socket for writability even
    // when nothing is selected.
    state_ = State::Connecting;
    sync();
    return kErrWouldBlock;
}

uint32_t AsyncSocket::accept(AsyncSocket& target, sockaddr_storage* peer, socklen_t* peerLength) {
    if (fd_ < 0 || state_ != State::Listening) {
        return kErrInvalidArgument;
    }
    sockaddr_storage scratch{};
    socklen_t scratchLength = sizeof scratch;
    sockaddr_storage* address = peer != nullptr ? peer : &scratch;
    // Whatever length the caller passed in is overwritten with the full storage size, so
    // peerLength serves as output only.
    socklen_t* addressLength = peerLength != nullptr ? peerLength : &scratchLength;
    *addressLength = sizeof(sockaddr_storage);
    int fd;
    do {
        fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(address), addressLength,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // Saved here because sync below may make system calls that change errno.
    const int err = errno;
    // Any accept call asks for the next accept notification.
    if (!acceptArmed_) {
        acceptArmed_ = true;
        sync();
    }
    if (fd < 0) {
        return socketErrorFromErrno(err);
    }
    // Only a successful accept reaches this point, so a failed one leaves the target and its
    // connection untouched.
    target.close();
    target.fd_ = fd;
    target.state_ = State::Connected;
    // The accepted socket is not watched yet; its owner starts notifications by calling select on
    // it.
    target.selected_ = 0;
    target.resetArms();
    // An accepted connection can be written at once: its first write notification is due.
    target.writeArmed_ = true;
    return 0;
}

// May send only part of the data. If the kernel takes 40 of 100 bytes, the result is 40 with no
// error and write stays unarmed; the caller has to send the rest, and only a send that would block
// brings onSend again.
SocketIo AsyncSocket::send(const void* data, size_t length, bool outOfBand) {
    if (fd_ < 0) {
        return {0, kErrNotSocket};
    }
    if (sendShutDown_) {
        return {0, kErrSocketShutDown};
    }
    if (hardError_ != 0) {
        return {0, hardError_};
    }
    ssize_t n;
    do {
        // Without MSG_NOSIGNAL, writing to a broken connection would raise SIGPIPE, which by
        // default ends the process, instead of returning EPIPE.
        n = ::send(fd_, data, length, MSG_NOSIGNAL | (outOfBand ? MSG_OOB : 0));
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
        return {static_cast<size_t>(n), 0};
    }
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
        // Only a send that would block asks for the next write notification.
        if (!writeArmed_) {
            writeArmed_ = true;
            sync();
        }
    } else {
        noteHardError(err);
    }
    return {0, socketErrorFromErrno(err)};
}

SocketIo AsyncSocket::receive(void* data, size_t capacity, bool outOfBand) {
    if (fd_ < 0) {
        return {0, kErrNotSocket};
    }
    // After a reset the kernel still holds the bytes that came before it: they are delivered
    // first, and the error once they are gone.
    ssize_t n;
    do {
        n = ::recv(fd_, data, capacity, outOfBand ? MSG_OOB : 0);
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    // Any receive asks for the next read and out-of-band notifications.
    if (!readArmed_ || !oobArmed_) {
        readArmed_ = true;
        oobArmed_ = true;
        sync();
    }
    if (n > 0) {
        return {static_cast<size_t>(n), 0};
    }
    // With the queued bytes used up, a recorded break takes precedence over the end of stream or
    // the would-block result that the kernel gives now.
    if (hardError_ != 0 && !outOfBand) {
        return {0, hardError_};
    }
    if (n == 0) {
        return {0, 0};
    }
    // A failed out-of-band read is not recorded, so it cannot make later ordinary reads and sends
    // fail.
    if (!outOfBand) {
        noteHardError(err);
    }
    return {0, socketErrorFromErrno(err)};
}

uint32_t AsyncSocket::shutdown(int how) {
    if (fd_ < 0) {
        return kErrNotSocket;
    }
    // Any value other than 0 or 1 shuts down both directions.
    const int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(fd_, mode) != 0) {
        return lastSocketError();
    }
    // Later sends are refused without a system call, and noteHardError can tell an EPIPE caused by
    // this shutdown from a lost connection.
    if (mode != SHUT_RD) {
        sendShutDown_ = true;
    }
    return 0;
}

uint32_t AsyncSocket::setOption(int level, int name, const void* value, socklen_t length) {
    if (fd_ < 0) {
        return kErrNotSocket;
    }
    return ::setsockopt(fd_, level, name, value, length) == 0 ? 0 : lastSocketError();
}

uint32_t AsyncSocket::getOption(int level, int name, void* value, socklen_t* length) {
    if (fd_ < 0) {
        return kErrNotSocket;
    }
    return ::getsockopt(fd_, level, name, value, length) == 0 ? 0 : lastSocketError();
}

uint32_t AsyncSocket::setInheritable(bool inheritable) {
    if (fd_ < 0) {
        return kErrInvalidHandle;
    }
    const int flags = ::fcntl(fd_, F_GETFD);
    if (flags < 0) {
        return fileErrorFromErrno(errno);
    }
    // Changes the close-on-exec bit alone and keeps the other descriptor flags as read.
    const int wanted = inheritable ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC);
    return ::fcntl(fd_, F_SETFD, wanted) == 0 ? 0 : fileErrorFromErrno(errno);
}

uint32_t AsyncSocket::peerName(sockaddr_storage& address, socklen_t& length) const {
    if (fd_ < 0) {
        return kErrNotSocket;
    }
    length = sizeof address;
    return ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0
               ? 0
               : lastSocketError();
}

uint32_t AsyncSocket::localName(sockaddr_storage& address, socklen_t& length) const {
    if (fd_ < 0) {
        return kErrNotSocket;
    }
    length = sizeof address;
    return ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0
               ? 0
               : lastSocketError();
}

// EPIPE after our own shutdown of the sending side only means that we may not send; the peer's
// data can still arrive, so it is not recorded.
void AsyncSocket::noteHardError(int err) {
    if (breaksConnection(err) && !(err == EPIPE && sendShutDown_)) {
        hardError_ = socketErrorFromErrno(err);
    }
}

// Reading SO_ERROR also clears it in the kernel, so a caller has to keep the value: a second call
// would not return the same error.
uint32_t AsyncSocket::takeSocketError() {
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
        return lastSocketError();
    }
    return socketErrorFromErrno(err);
}

// Error and hang-up are not requested, as epoll reports them anyway. With Read and Write selected,
// read armed and write not, the result is Readable alone, which keeps an idle writable socket from
// waking the loop at every round.
uint32_t AsyncSocket::wantedEvents() const {
    switch (state_) {
        case State::Connecting:
            // Writable (or an error) ends the connect.
            return FdEvent::Writable;
        case State::Listening:
            return (selected_ & SocketEvent::Accept) && acceptArmed_ ? FdEvent::Readable : 0;
        case State::Connected: {
            uint32_t events = 0;
            if ((selected_ & SocketEvent::Read) && readArmed_) {
                events |= FdEvent::Readable;
            }
            if ((selected_ & SocketEvent::OutOfBand) && oobArmed_) {
                events |= FdEvent::Priority;
            }
            if ((selected_ & SocketEvent::Write) && writeArmed_) {
                events |= FdEvent::Writable;
            }
            if ((selected_ & SocketEvent::Close) && closeArmed_) {
                events |= FdEvent::PeerClosed;
            }
            return events;
        }
        default:
            return 0;
    }
}

// Can be called after any change: it adds, alters or removes the watch as needed and does nothing
// when the mask is already right.
void AsyncSocket::sync() {
    EventLoop* loop = anchor_.loop();
    const bool active =
        fd_ >= 0 && !finished_ && loop != nullptr &&
        (state_ == State::Connecting || state_ == State::Connected || state_ == State::Listening);
    if (!active) {
        stopWatching();
        return;
    }
    const uint32_t events = wantedEvents();
    if (watch_ == 0) {
        // Nothing selected yet: stay out of epoll, which would report a hang-up regardless.
        if (selected_ == 0 && state_ != State::Connecting) {
            return;
        }
        // The callback keeps its own reference to the flag, so it can test it even after the
        // socket has been destroyed.
        std::shared_ptr<bool> alive = alive_;
        watch_ = loop->watchFd(fd_, events, [this, alive](uint32_t ready) {
            if (*alive) {
                onReady(ready);
            }
        });
        watched_ = events;
    } else if (events != watched_) {
        loop->modifyFd(watch_, events);
        watched_ = events;
    }
}

// When the loop is already gone there is nothing to unregister, and only the id is forgotten.
void AsyncSocket::stopWatching() {
    if (watch_ != 0) {
        if (EventLoop* loop = anchor_.loop()) {
            loop->unwatchFd(watch_);
        }
        watch_ = 0;
        watched_ = 0;
    }
}

void AsyncSocket::onReady(uint32_t events) {
    switch (state_) {
        case State::Connecting:
            finishConnect(events);
            return;
        case State::Listening:
            if ((events & FdEvent::Readable) && acceptArmed_ && (selected_ & SocketEvent::Accept)) {
                // As for reads: a handler that accepts leaves the watch as it is.
                const std::shared_ptr<bool> alive = alive_;
                // Cleared before the handler runs; clearing it afterwards would undo the arming
                // done by an accept inside the handler.
                acceptArmed_ = false;
                onAccept(0);
                // The alive test must come first, as reading state_ would touch a destroyed
                // object.
                if (*alive && state_ == State::Listening) {
                    sync();
                }
            } else if (events & (FdEvent::Error | FdEvent::Hangup)) {
                finished_ = true;
                sync();
            }
            return;
        case State::Connected:
            notifyConnected(events);
            return;
        default:
            return;
    }
}

void AsyncSocket::finishConnect(uint32_t events) {
    if (!(events & (FdEvent::Writable | FdEvent::Error | FdEvent::Hangup))) {
        return;
    }
    uint32_t error = takeSocketError();
    if (error == kErrConnectionReset && (events & FdEvent::Writable)) {
        // Connected, then reset before the loop looked: a refused connect reads 10061. The
        // connect succeeded; the bytes that came before the reset can still be received.
        hardError_ = error;
        error = 0;
    }
    // A hang-up without writability and without a pending error is still a failed connect, so it
    // must not be reported as success.
    if (error == 0 && !(events & FdEvent::Writable)) {
        error = kErrNotConnected;
    }
    if (error == 0) {
        state_ = State::Connected;
        // The first write notification follows the connect.
        writeArmed_ = true;
    } else {
        // Back in Created, the socket may connect again; until then finished_ keeps it out of
        // epoll, and connect clears that through resetArms.
        state_ = State::Created;
        finished_ = true;
    }
    // The watch is settled before onConnect, since the handler may destroy the socket.
    sync();
    if (selected_ & SocketEvent::Connect) {
        onConnect(error);
    }
}

// Runs the handlers in a fixed order: read, out-of-band, write, then close. When data and the
// peer's close arrive in one round, onReceive therefore comes before onClose.
void AsyncSocket::notifyConnected(uint32_t events) {
    const std::shared_ptr<bool> alive = alive_;
    // The loop's watch is brought in line once, after the handlers: a handler that receives (or
    // sends until the socket is full) asks for its notification again at once, and then the
    // watch needs no change at all.
    const auto gone = [&] { return !*alive || state_ != State::Connected; };
    if ((events & FdEvent::Readable) && readArmed_ && (selected_ & SocketEvent::Read)) {
        readArmed_ = false;
        onReceive(0);
        if (gone()) {
            return;  // destroyed or closed by the notification
        }
    }
    if ((events & FdEvent::Priority) && oobArmed_ && (selected_ & SocketEvent::OutOfBand)) {
        oobArmed_ = false;
        onOutOfBandData(0);
        if (gone()) {
            return;
        }
    }
    if ((events & FdEvent::Writable) && writeArmed_ && (selected_ & SocketEvent::Write)) {
        writeArmed_ = false;
        onSend(0);
        if (gone()) {
            return;
        }
    }
    const bool torn = (events & (FdEvent::Error | FdEvent::Hangup)) != 0;
    const bool closing = torn || (events & FdEvent::PeerClosed);
    if (!closing) {
        sync();
        return;
    }
    // Starts from the error recorded earlier, since a send or receive may already have taken it
    // from the kernel; a newly pending one replaces it. A plain close by the peer leaves it 0.
    uint32_t error = hardError_;
    if (events & FdEvent::Error) {
        if (const uint32_t pending = takeSocketError(); pending != 0) {
            error = pending;
            hardError_ = pending;
        }
    }
    // After a hang-up epoll reports the fd at every round; stop watching it. Data still
    // queued can be received without notifications.
    if (torn) {
        finished_ = true;
    }
    // Decided before the flag is cleared and the watch updated, so that onClose can be the last
    // step, with no member used after it.
    const bool report = closeArmed_ && (selected_ & SocketEvent::Close);
    closeArmed_ = false;
    sync();
    if (report) {
        onClose(error);
    }
}

}  // namespace platform
