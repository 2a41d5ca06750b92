#include "src/store/isam/RecordFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "src/store/isam/AtomicFile.h"
#include "src/store/isam/FileLock.h"

namespace isam {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Status RecordFile::Open(const std::string& path, OpenMode mode, std::chrono::milliseconds lockWait,
                        int& error) {
    const bool writable = mode == OpenMode::ReadWrite;
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    struct stat info {};
    for (;;) {
        handle_ = FileHandle(::open(
            path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!handle_.Valid()) {
            error = errno;
            return Status::CannotOpen;
        }
        if (::fstat(handle_.Get(), &info) != 0) {
            error = errno;
            Close();
            return Status::IoError;
        }
        if (!S_ISREG(info.st_mode) || info.st_size < 0) {
            error = EINVAL;
            Close();
            return Status::CannotOpen;
        }
        const Status locked = LockFile(handle_.Get(), path, writable, deadline, error);
        if (locked != Status::Ok) {
            Close();
            return locked;
        }
        // The file may have been removed and made anew while this waited.
        struct stat named {};
        if (::stat(path.c_str(), &named) == 0 && SameFile(named, info)) {
            break;
        }
        Close();
    }
    // Taken again under the lock: what the size was before, a writer may have changed.
    if (::fstat(handle_.Get(), &info) != 0) {
        error = errno;
        Close();
        return Status::IoError;
    }
    fileSize_ = static_cast<std::uint64_t>(info.st_size);
    std::array<std::uint8_t, kDataHeaderSize> bytes{};
    Status status = ReadAt(handle_.Get(), bytes, 0, error);
    if (status == Status::Ok &&
        (!DecodeDataHeader(bytes, header_) || header_.endOfData > fileSize_)) {
        status = Status::Damaged;
    }
    if (status != Status::Ok) {
        Close();
    }
    return status;
}

Status RecordFile::Create(const std::string& path, int& error) {
    Close();
    header_ = DataHeader{};
    header_.identity = NewIdentity();
    std::array<std::uint8_t, kDataHeaderSize> bytes{};
    EncodeDataHeader(header_, bytes);
    fileSize_ = kDataHeaderSize;
    const Status status = CreateTemporary(path, bytes, handle_, temporaryName_, error);
    if (status != Status::Ok) {
        Close();
    }
    return status;
}

Status RecordFile::Publish(const std::string& path, int& error) {
    if (Published()) {
        return Status::Ok;
    }
    Status status = Flush(error);
    if (status == Status::Ok) {
        status = PublishTemporary(temporaryName_, path, error);
    }
    if (status == Status::Ok) {
        temporaryName_.clear();
    }
    return status;
}

void RecordFile::Close() {
    // Deferred steps are dropped: the store is still marked dirty and its rebuild does them.
    pendingZeros_.clear();
    pendingSlots_.clear();
    headerPending_ = false;
    if (!temporaryName_.empty()) {
        ::unlink(temporaryName_.c_str());
        temporaryName_.clear();
    }
    handle_.Reset();
    header_ = DataHeader{};
    fileSize_ = 0;
}

Status RecordFile::WriteHeader(const DataHeader& header, int& error) {
    std::array<std::uint8_t, kDataHeaderSize> bytes{};
    EncodeDataHeader(header, bytes);
    Status status = WriteAt(handle_.Get(), bytes, 0, error);
    if (status == Status::Ok) {
        status = SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok) {
        header_ = header;
    }
    return status;
}

Status RecordFile::MarkDirty(int& error) {
    if (header_.dirty) {
        return Status::Ok;
    }
    DataHeader dirty = header_;
    dirty.dirty = true;
    ++dirty.generation;
    // A store made before identities existed gets one with its first change.
    if (dirty.identity == 0) {
        dirty.identity = NewIdentity();
    }
    return WriteHeader(dirty, error);
}

Status RecordFile::MarkClean(std::uint64_t nextStamp, int& error) {
    DataHeader clean = header_;
    clean.dirty = false;
    clean.nextStamp = nextStamp;
    return WriteHeader(clean, error);
}

Status RecordFile::Flush(int& error) {
    if (pendingZeros_.empty() && !headerPending_) {
        return Status::Ok;
    }
    Status status = SyncData(handle_.Get(), error);
    for (const ZeroRange& range : pendingZeros_) {
        if (status == Status::Ok) {
            status = WriteZerosAt(handle_.Get(), range.offset, range.length, error);
        }
    }
    if (status == Status::Ok) {
        status = headerPending_ ? WriteHeader(header_, error) : SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok) {
        pendingZeros_.clear();
        pendingSlots_.clear();
        headerPending_ = false;
    }
    return status;
}

Status RecordFile::FlushIfPending(RecordPos pos, int& error) {
    return pendingSlots_.contains(pos) ? Flush(error) : Status::Ok;
}

Status RecordFile::AdoptTail(std::uint64_t endOfData, bool write, int& error) {
    if (!write) {
        header_.endOfData = endOfData;
        return Status::Ok;
    }
    DataHeader grown = header_;
    grown.endOfData = endOfData;
    const Status status = SyncData(handle_.Get(), error);
    return status != Status::Ok ? status : WriteHeader(grown, error);
}

Status RecordFile::DropTail(int& error) {
    if (fileSize_ > header_.endOfData) {
        if (::ftruncate(handle_.Get(), static_cast<off_t>(header_.endOfData)) != 0) {
            error = errno;
            return Status::IoError;
        }
        fileSize_ = header_.endOfData;
    }
    return Status::Ok;
}

}  // namespace isam
