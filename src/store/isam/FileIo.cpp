/*
 * Owns descriptors and turns POSIX calls that may stop early into whole operations that return a
 * Status. ReadAt and WriteAt loop over pread and pwrite, which leave the descriptor's file
 * position alone, and WriteZerosAt is built on WriteAt. Writing alone makes nothing durable:
 * SyncData does that for a file's contents, SyncFolderOf for its folder entry.
 */
#include "src/store/isam/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace isam {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test, self-assignment would close the descriptor and lose it.
    if (this != &other) {
        Reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FileHandle::Reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second Reset, such as the destructor's, do nothing instead of closing a number
        // the system may have reused.
        fd_ = -1;
    }
}

namespace {

bool OffsetFits(std::uint64_t offset, std::uint64_t length) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // Subtracting avoids the wrap that offset + length could suffer: at kMax - 10, a length of 10
    // fits and 11 does not.
    return offset <= kMax && length <= kMax - offset;
}

}  // namespace

Status ReadAt(int fd, std::span<std::uint8_t> out, std::uint64_t offset, int& error) {
    if (!OffsetFits(offset, out.size())) {
        return Status::Damaged;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return Status::IoError;
        }
        // End of file came before the span was full; error keeps its old value, since no call
        // failed. An empty span skips the loop and returns Ok.
        if (got == 0) {
            return Status::Damaged;
        }
        done += static_cast<std::size_t>(got);
    }
    return Status::Ok;
}

Status WriteAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset, int& error) {
    if (!OffsetFits(offset, bytes.size())) {
        error = EFBIG;
        return Status::IoError;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return Status::IoError;
        }
        done += static_cast<std::size_t>(put);
    }
    return Status::Ok;
}

Status WriteZerosAt(int fd, std::uint64_t offset, std::uint64_t length, int& error) {
    static constexpr std::array<std::uint8_t, 16384> kZeros{};
    while (length > 0) {
        // 40000 zeros go out as 16384, 16384 and 7232 bytes. If a later part fails, the earlier
        // ones stay written.
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(length, kZeros.size()));
        const Status status = WriteAt(fd, std::span(kZeros).first(part), offset, error);
        if (status != Status::Ok) {
            return status;
        }
        offset += part;
        length -= part;
    }
    return Status::Ok;
}

Status SyncData(int fd, int& error) {
    // fdatasync also flushes a changed file size, which is needed to read the data back, but may
    // skip timestamps.
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) {
            error = errno;
            return Status::IoError;
        }
    }
    return Status::Ok;
}

Status SyncFolderOf(const std::string& path, int& error) {
    const auto slash = path.rfind('/');
    // "a/b" gives "a", "b" gives "." and "/b" gives "/"; the last needs its own case because
    // substr(0, 0) would be an empty path.
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    FileHandle handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.Valid()) {
        error = errno;
        return Status::IoError;
    }
    if (::fsync(handle.Get()) != 0) {
        error = errno;
        return Status::IoError;
    }
    return Status::Ok;
}

}  // namespace isam
