#include "src/store/isam/RecordFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "src/store/isam/AtomicFile.h"
#include "src/store/isam/FileLock.h"

namespace isam {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether some slot boundary of the file starts a slot header that passes its check.
bool HoldsASlot(int fd, std::uint64_t fileSize) {
    std::vector<std::uint8_t> window(1U << 16);
    for (std::uint64_t at = kDataHeaderSize; at + kSlotHeaderSize <= fileSize;) {
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(window.size(), (fileSize - at) & ~std::uint64_t{15}));
        int error = 0;
        if (ReadAt(fd, std::span(window).first(size), at, error) != Status::Ok) {
            return false;
        }
        for (std::size_t i = 0; i + kSlotHeaderSize <= size; i += 16) {
            SlotHeader header;
            if (DecodeSlotHeader(at + i, std::span(window).subspan(i).first<kSlotHeaderSize>(),
                                 header)) {
                return true;
            }
        }
        at += size;
    }
    return false;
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
    const Status status = ReadHeader(error);
    if (status != Status::Ok) {
        Close();
    }
    return status;
}

Status RecordFile::ReadHeader(int& error) {
    std::array<std::uint8_t, kDataHeaderSize> bytes{};
    const auto present = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, bytes.size()));
    Status status = ReadAt(handle_.Get(), std::span(bytes).first(present), 0, error);
    if (status != Status::Ok) {
        return status;
    }
    headerRepaired_ = false;
    if (present == bytes.size() && DecodeDataHeader(bytes, header_)) {
        if (header_.endOfData <= fileSize_) {
            return Status::Ok;
        }
        // Cut short: the slots that are still whole are kept.
        header_.dirty = true;
    } else {
        // A damaged header costs the store nothing when the file is recognisably one: its magic
        // (what there is of it) or a slot header that passes its check (which binds its
        // position). The slots tell the rest.
        const std::size_t compared = std::min<std::size_t>(present, sizeof kDataMagic);
        const bool magic = std::equal(bytes.begin(), bytes.begin() + compared, kDataMagic);
        if (!magic && !HoldsASlot(handle_.Get(), fileSize_)) {
            return Status::Damaged;
        }
        header_ = DataHeader{};
        header_.dirty = true;
    }
    header_.endOfData = std::max<std::uint64_t>(kDataHeaderSize, fileSize_ & ~std::uint64_t{15});
    headerRepaired_ = true;
    return Status::Ok;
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
    headerRepaired_ = false;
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
        headerRepaired_ = false;
        fileSize_ = std::max(fileSize_, kDataHeaderSize);
    }
    return status;
}

Status RecordFile::MarkDirty(int& error) {
    if (header_.dirty && !headerRepaired_) {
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
