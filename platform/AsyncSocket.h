#pragma once
// A non-blocking IPv4 stream socket whose readiness arrives through the event loop, one
// notification at a time: each kind is reported once and then stays quiet until the call that
// consumes it re-enables it (receive for read and out-of-band, accept for accept, a send that
// would block for write). Connect is always completed through the loop, even when the kernel
// connects at once, and close is reported once. Notifications are tied to this object, never to
// the fd number, which Linux hands out again at once. Errors are Winsock numbers
// (platform/ErrorNumbers.h).

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/EventLoop.h"
#include "platform/MessageTarget.h"

namespace platform {

// What a socket asks to be told about (select()).
namespace SocketEvent {
inline constexpr uint32_t Read = 1u << 0;
inline constexpr uint32_t Write = 1u << 1;
inline constexpr uint32_t OutOfBand = 1u << 2;
inline constexpr uint32_t Accept = 1u << 3;
inline constexpr uint32_t Connect = 1u << 4;
inline constexpr uint32_t Close = 1u << 5;
}  // namespace SocketEvent

// Outcome of a send or receive: bytes moved, or a Winsock error (10035 when it would block).
// A receive with error 0 and 0 bytes means the peer closed its side.
struct SocketIo {
    size_t bytes = 0;
    uint32_t error = 0;
};

class AsyncSocket {
  public:
    // Notifications go through the given loop, or the calling thread's current one.
    AsyncSocket();
    explicit AsyncSocket(EventLoop& loop);
    virtual ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // For diagnostics and tests; notifications never depend on it.
    int fd() const { return fd_; }
    // False when the socket has no loop to report through.
    bool hasLoop() const { return anchor_.loop() != nullptr; }

    // A new IPv4 stream socket; 10022 when one is already open.
    uint32_t create();
    // Closes the fd; no notification follows, including those already seen by the loop.
    void close();
    // Chooses the notifications (SocketEvent bits); they start once the socket connects,
    // listens or is accepted.
    uint32_t select(uint32_t events);

    uint32_t bind(const sockaddr* address, socklen_t length);
    uint32_t listen(int backlog);
    // 10035 when the connect started (the outcome follows as onConnect), else the error.
    uint32_t connect(const sockaddr* address, socklen_t length);
    // Accepts a waiting connection into target (whose own fd, if any, is closed first); the peer
    // address goes to peer when given. 10035 when no connection is waiting any more.
    uint32_t accept(AsyncSocket& target, sockaddr_storage* peer, socklen_t* peerLength);

    SocketIo send(const void* data, size_t length, bool outOfBand);
    SocketIo receive(void* data, size_t capacity, bool outOfBand);

    // how: 0 receive, 1 send, 2 both.
    uint32_t shutdown(int how);
    uint32_t setOption(int level, int name, const void* value, socklen_t length);
    uint32_t getOption(int level, int name, void* value, socklen_t* length);
    // Whether child processes inherit the fd (close-on-exec cleared); the Win32 error on failure.
    uint32_t setInheritable(bool inheritable);
    uint32_t peerName(sockaddr_storage& address, socklen_t& length) const;
    uint32_t localName(sockaddr_storage& address, socklen_t& length) const;

  protected:
    // Called from the loop. An override may destroy the socket; nothing touches it afterwards.
    virtual void onReceive(uint32_t error) {}
    virtual void onSend(uint32_t error) {}
    virtual void onOutOfBandData(uint32_t error) {}
    virtual void onAccept(uint32_t error) {}
    virtual void onConnect(uint32_t error) {}
    virtual void onClose(uint32_t error) {}

  private:
    enum class State { None, Created, Connecting, Connected, Listening };

    void resetArms();
    uint32_t wantedEvents() const;
    // Brings the loop's watch in line with the state and the armed notifications.
    void sync();
    void stopWatching();
    void onReady(uint32_t events);
    void finishConnect(uint32_t events);
    void notifyConnected(uint32_t events);
    uint32_t takeSocketError();
    void noteHardError(int err);

    // Registers with the loop so that a loop destroyed first is noticed (its loop() turns null).
    MessageTarget anchor_;
    int fd_ = -1;
    State state_ = State::None;
    uint32_t selected_ = 0;
    bool readArmed_ = true;
    bool oobArmed_ = true;
    bool writeArmed_ = false;
    bool acceptArmed_ = true;
    bool closeArmed_ = true;
    // Set once the connection is torn down (hang-up or error): epoll would report it forever.
    bool finished_ = false;
    bool sendShutDown_ = false;
    // The error that broke the connection; every later send and receive reports it.
    uint32_t hardError_ = 0;
    FdWatchId watch_ = 0;
    uint32_t watched_ = 0;
    // Cleared on destruction, so a notification that destroyed the socket stops there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
