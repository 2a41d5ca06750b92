#pragma once
// Test helpers for socket tests: plain POSIX peers on 127.0.0.1 and loop runners that give up
// after a real-time limit, so no test can hang.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/EventLoop.h"

namespace loopback {

inline constexpr int kWaitMs = 3000;

// Runs loop rounds until the condition holds or the time is up; true when it held.
inline bool runUntil(platform::EventLoop& loop, const std::function<bool()>& done,
                     int timeoutMs = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        loop.runOnce(10);
    }
    return true;
}

// Runs loop rounds for a while, for checks that something does NOT happen.
inline void runFor(platform::EventLoop& loop, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        loop.runOnce(5);
    }
}

inline sockaddr_in address(uint16_t port, uint32_t hostOrder = INADDR_LOOPBACK) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(hostOrder);
    return in;
}

inline uint16_t localPort(int fd) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return 0;
    }
    return ntohs(in.sin_port);
}

// A port on 127.0.0.1 that nothing listens on (bound, read and released).
inline uint16_t unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in = address(0);
    bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    const uint16_t port = localPort(fd);
    close(fd);
    return port;
}

inline bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

// One end of a connection, driven with plain calls that never block for long.
class RawConnection {
  public:
    RawConnection() = default;
    explicit RawConnection(int fd) : fd_(fd) {}
    ~RawConnection() { reset(); }
    RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    RawConnection& operator=(RawConnection&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }

    // A blocking connect to 127.0.0.1:port.
    static RawConnection connectTo(uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in = address(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
            close(fd);
            return RawConnection();
        }
        return RawConnection(fd);
    }

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool sendAll(const std::string& data, int flags = 0) {
        size_t sent = 0;
        while (sent < data.size()) {
            if (!waitFor(fd_, POLLOUT, kWaitMs)) {
                return false;
            }
            const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT | flags);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads until count bytes came, the peer closed, or the time is up.
    std::string read(size_t count, int timeoutMs = kWaitMs) {
        std::string out;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char chunk[65536];
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !waitFor(fd_, POLLIN, static_cast<int>(left))) {
                break;
            }
            const size_t want = std::min(sizeof chunk, count - out.size());
            const ssize_t n = ::recv(fd_, chunk, want, MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            out.append(chunk, static_cast<size_t>(n));
        }
        return out;
    }

    // True when the peer's end of stream arrives within the time.
    bool readsEnd(int timeoutMs = kWaitMs) {
        char c;
        return waitFor(fd_, POLLIN, timeoutMs) && ::recv(fd_, &c, 1, MSG_DONTWAIT) == 0;
    }

    // Closes with a reset instead of a graceful end.
    void abort() {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        reset();
    }

    void reset() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

// A listening socket on 127.0.0.1 with a free port.
class RawListener {
  public:
    RawListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in = address(0);
        bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in);
        listen(fd_, 8);
        port_ = localPort(fd_);
    }
    ~RawListener() { close(fd_); }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    uint16_t port() const { return port_; }

    // Accepts one connection if one arrives in time (the loop must have run its connect).
    RawConnection accept(int timeoutMs = kWaitMs) {
        if (!waitFor(fd_, POLLIN, timeoutMs)) {
            return RawConnection();
        }
        return RawConnection(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace loopback
