#pragma once
// An open local file descriptor, closed when the handle goes.

#include <unistd.h>

#include <cerrno>

#include <utility>

class LocalFileHandle {
  public:
    LocalFileHandle() = default;
    explicit LocalFileHandle(int fd) : fd_(fd) {}
    ~LocalFileHandle() { Close(); }
    LocalFileHandle(LocalFileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    LocalFileHandle& operator=(LocalFileHandle&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    LocalFileHandle(const LocalFileHandle&) = delete;
    LocalFileHandle& operator=(const LocalFileHandle&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Get() const { return fd_; }
    // Hands the descriptor over: the handle no longer closes it.
    int Release() { return std::exchange(fd_, -1); }
    // The close's errno, 0 when it closed cleanly or nothing was open. The descriptor is gone
    // either way.
    int Close() {
        if (fd_ < 0) {
            return 0;
        }
        const int error = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return error;
    }

  private:
    int fd_ = -1;
};
