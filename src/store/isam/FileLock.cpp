#include "src/store/isam/FileLock.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "src/store/isam/FileIo.h"

namespace isam {

namespace {

// A lock is released when its holder closes the file (or dies, which closes it): the wait
// wakes on the file's close events, and looks again at least this often should one be missed.
constexpr std::chrono::milliseconds kLookAgain{50};

bool TryLock(int fd, bool exclusive, int& error) {
    while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return true;
}

}  // namespace

Status LockFile(int fd, const std::string& path, bool exclusive,
                std::chrono::steady_clock::time_point deadline, int& error) {
    if (TryLock(fd, exclusive, error)) {
        return Status::Ok;
    }
    if (error != EWOULDBLOCK) {
        return Status::IoError;
    }
    const FileHandle events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (events.Valid()) {
        (void)::inotify_add_watch(events.Get(), path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    }
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error = EWOULDBLOCK;
            return Status::Locked;
        }
        pollfd ready{events.Get(), POLLIN, 0};
        (void)::poll(&ready, events.Valid() ? 1 : 0,
                     static_cast<int>(std::min(left, kLookAgain).count()));
        if (events.Valid()) {
            std::array<char, 4096> drained;
            while (::read(events.Get(), drained.data(), drained.size()) > 0) {
            }
        }
        if (TryLock(fd, exclusive, error)) {
            return Status::Ok;
        }
        if (error != EWOULDBLOCK) {
            return Status::IoError;
        }
    }
}

}  // namespace isam
