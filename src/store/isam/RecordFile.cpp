/*
 * Keeps the data file's handle, lock, header and known size from opening or creation to close.
 * Opening locks the file, reads or rebuilds its header and lets RecoverJournal settle what an
 * earlier writer left; creation builds a file under a temporary name until Publish gives it the
 * real one. Record calls go to the routines of the layout that header_.version names. AppendSlot
 * moves header_.endOfData ahead of durableEnd_, and the two meet again when WriteHeader succeeds
 * or Discard drops the new slots.
 */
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
#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/CompactFormat.h"
#include "src/store/isam/FileLock.h"
#include "src/store/isam/SlotReader.h"

namespace isam {

namespace {

// An inode number is unique only within its device, so both must match.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The layout of a data file whose header is lost: the one whose slots are found in it (a slot's
// check binds its position, so random bytes pass it by chance only); 0 when neither's are.
std::uint32_t LayoutOfSlots(int fd, std::uint64_t fileSize) {
    const SlotReader::Read read = [fd](std::uint64_t offset, std::span<std::uint8_t> out,
                                       int& error) { return ReadAt(fd, out, offset, error); };
    // The compact layout is tried first and wins if slots of both seem to be there.
    for (const std::uint32_t version : {kCompactVersion, kCopyVersion}) {
        const std::uint64_t start = SlotsStart(version);
        if (fileSize <= start) {
            continue;
        }
        // Rounds down to a whole slot boundary, which works for alignments that are powers of two:
        // with 8, a size of 1003 gives 1000.
        const std::uint64_t end = fileSize & ~(SlotAlignment(version) - 1);
        SlotReader reader(version, read, end);
        std::uint64_t next = 0;
        int error = 0;
        // A position at or past the end means that no slot was found in this layout.
        if (reader.Next(start, next, error) == Status::Ok && next < end) {
            return version;
        }
    }
    return 0;
}

}  // namespace

Status RecordFile::Open(const std::string& path, OpenMode mode, std::chrono::milliseconds lockWait,
                        int& error) {
    const bool writable = mode == OpenMode::ReadWrite;
    // Fixed once, before the loop, so that reopening a replaced file does not start the wait over.
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    struct stat info {};
    for (;;) {
        // O_NONBLOCK keeps a FIFO at this path from hanging the open before the regular file check
        // below. O_CLOEXEC matters for the lock too: a flock belongs to the open file description,
        // so a program started by exec with a copy of it would keep the file locked.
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
        // Compares what the path names now with what was locked. If they differ, the lock guards a
        // file that others can no longer reach by name, so the loop opens the path again; if the
        // name is gone, that open reports it.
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
    Status status = ReadHeader(error);
    // A journal is written only while the store is marked dirty.
    if (status == Status::Ok && (header_.dirty || headerRepaired_ || header_.journalAt != 0)) {
        // A reader passes false: the journal's pieces then stay in staged_, where ReadBytes lays
        // them over the file's old bytes.
        status = RecoverJournal(writable, error);
    }
    if (status != Status::Ok) {
        Close();
    }
    // Taken after recovery, which may have moved the end of data. Discard and Withdraw go back to
    // this value.
    durableEnd_ = header_.endOfData;
    return status;
}

Status RecordFile::ReadHeader(int& error) {
    std::array<std::uint8_t, kDataHeaderSize> bytes{};
    // A file shorter than a header is read as far as it goes; the rest of the buffer stays zero.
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
        // (what there is of it) or slots that pass their checks. The slots tell the rest.
        const std::size_t compared = std::min<std::size_t>(present, sizeof kDataMagic);
        // For an empty file nothing is compared and this holds, so it is taken as a compact store
        // without slots and not as Damaged.
        const bool magic = std::equal(bytes.begin(), bytes.begin() + compared, kDataMagic);
        std::uint32_t version = LayoutOfSlots(handle_.Get(), fileSize_);
        if (version == 0) {
            if (!magic) {
                return Status::Damaged;
            }
            // No slot at all: the version field, if it still names one.
            const std::uint32_t named = present >= 12 ? GetU32(bytes.data() + 8) : 0;
            // Anything but the copy version, a field cut off included, falls back to the compact
            // layout.
            version = named == kCopyVersion ? kCopyVersion : kCompactVersion;
        }
        header_ = DataHeader{};
        header_.version = version;
        header_.dirty = true;
    }
    // The end is guessed from the file's size, cut to a slot boundary. A file that stops before
    // its first slot gets the start of the slots, which then lies past its size.
    header_.endOfData =
        std::max(SlotsStart(header_.version), fileSize_ & ~(SlotAlignment(header_.version) - 1));
    headerRepaired_ = true;
    return Status::Ok;
}

Status RecordFile::Create(const std::string& path, int& error) {
    Close();
    header_ = DataHeader{};
    header_.version = kCompactVersion;
    header_.endOfData = kCompactSlotsAt;
    header_.identity = NewIdentity();
    // The header and an empty journal.
    std::vector<std::uint8_t> bytes(kCompactSlotsAt, 0);
    // The rest of the buffer stays zero, which RecoverJournal reads as a region with no journal.
    EncodeDataHeader(header_, std::span(bytes).first<kDataHeaderSize>());
    fileSize_ = bytes.size();
    durableEnd_ = header_.endOfData;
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
    // Pending changes are committed before the rename, so that the real name does not appear on a
    // file that still lacks them.
    Status status = Flush(error);
    if (status == Status::Ok) {
        status = PublishTemporary(temporaryName_, path, error);
    }
    if (status == Status::Ok) {
        // Cleared on success alone: after a failure Close still finds the name and removes the
        // temporary file.
        temporaryName_.clear();
    }
    return status;
}

void RecordFile::Close() {
    // Changes not committed are dropped: the store is still marked dirty, and the next open
    // applies a journal that was committed.
    staged_.clear();
    headerPending_ = false;
    unapplied_ = false;
    unappliedError_ = 0;
    if (!temporaryName_.empty()) {
        ::unlink(temporaryName_.c_str());
        temporaryName_.clear();
    }
    // Closing the descriptor also gives up the lock, so the temporary file is unlinked before
    // this.
    handle_.Reset();
    header_ = DataHeader{};
    headerRepaired_ = false;
    fileSize_ = 0;
}

Status RecordFile::WriteHeader(const DataHeader& header, int& error) {
    std::array<std::uint8_t, kDataHeaderSize> bytes{};
    EncodeDataHeader(header, bytes);
    // The sync that follows also covers data written earlier, and Flush counts on that when it
    // applies a journal from the region and goes straight to the header.
    Status status = WriteAt(handle_.Get(), bytes, 0, error);
    if (status == Status::Ok) {
        status = SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok) {
        // Memory follows only once the header is synced. After a failure header_ and durableEnd_
        // still hold the earlier state, from which Withdraw rebuilds the header to put back.
        header_ = header;
        durableEnd_ = header.endOfData;
        headerRepaired_ = false;
        fileSize_ = std::max(fileSize_, kDataHeaderSize);
    }
    return status;
}

Status RecordFile::MarkDirty(int& error) {
    // A repaired header is dirty in memory while the one on disk is still damaged, so the flag
    // alone is not enough to skip the write.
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
    // The copy carries the end of data as it stands in memory, so slots appended but not flushed
    // would be counted by this write as well.
    DataHeader clean = header_;
    clean.dirty = false;
    clean.nextStamp = nextStamp;
    return WriteHeader(clean, error);
}

Status RecordFile::Read(RecordPos pos, std::vector<std::uint8_t>& bytes, int& error) const {
    if (header_.version == kCopyVersion) {
        return CopyRead(pos, bytes, error);
    }
    CompactSlot slot;
    return ReadCompact(pos, slot, &bytes, error);
}

Status RecordFile::CheckLive(RecordPos pos, int& error) const {
    if (header_.version == kCopyVersion) {
        SlotHeader header;
        const Status status = ReadSlotHeader(pos, header, error);
        // A slot whose header reads well but is not tagged live, such as a free one, is no valid
        // position for a record.
        return status == Status::Ok && header.tag != kLiveTag ? Status::BadPosition : status;
    }
    CompactSlot slot;
    return ReadCompact(pos, slot, nullptr, error);
}

Status RecordFile::Append(std::uint32_t length, std::uint64_t stamp, RecordPos& pos, int& error) {
    // Create makes compact files only, so the copy branch serves files that were opened.
    return header_.version == kCopyVersion ? CopyAppend(length, stamp, pos, error)
                                           : CompactAppend(length, stamp, pos, error);
}

// MarkDirty has to come before the end of data moves: the header it writes would otherwise count a
// slot whose bytes are not yet written.
Status RecordFile::AppendSlot(std::span<const std::uint8_t> bytes, RecordPos& pos, int& error) {
    const RecordPos at = header_.endOfData;
    // The slot lies past the end of data until Flush commits the change that made it; a kill
    // before that leaves it uncounted.
    Status status = MarkDirty(error);
    if (status == Status::Ok) {
        status = WriteAt(handle_.Get(), bytes, at, error);
    }
    if (status != Status::Ok) {
        return status;
    }
    // The file may already reach further, as after a discarded append: with the end at 8000 and a
    // size of 8128, a slot of 64 bytes ends at 8064 and the size stays 8128.
    fileSize_ = std::max(fileSize_, at + bytes.size());
    // In that example durableEnd_ stays at 8000 until Flush writes the header, and Discard returns
    // to it.
    header_.endOfData = at + bytes.size();
    headerPending_ = true;
    pos = at;
    return Status::Ok;
}

Status RecordFile::Reuse(const KeyIndex::FreeSlot& slot, std::uint32_t length, std::uint64_t stamp,
                         std::optional<KeyIndex::FreeSlot>& rest, int& error) {
    // The copy layout is not handed `rest`, so a value left from an earlier call would pass for a
    // slot split off here.
    rest.reset();
    return header_.version == kCopyVersion ? CopyReuse(slot, length, stamp, error)
                                           : CompactReuse(slot, length, stamp, rest, error);
}

Status RecordFile::Rewrite(RecordPos pos, std::span<const std::uint8_t> bytes, std::uint64_t stamp,
                           int& error) {
    return header_.version == kCopyVersion ? CopyRewrite(pos, bytes, stamp, error)
                                           : CompactRewrite(pos, bytes, stamp, error);
}

Status RecordFile::Release(RecordPos pos, std::uint32_t& capacity, int& error) {
    return header_.version == kCopyVersion ? CopyRelease(pos, capacity, error)
                                           : CompactRelease(pos, capacity, error);
}

Status RecordFile::AdoptTail(std::uint64_t endOfData, bool write, int& error) {
    if (!write) {
        // Only the view in memory changes; the file and durableEnd_ keep the old end.
        header_.endOfData = endOfData;
        return Status::Ok;
    }
    DataHeader grown = header_;
    grown.endOfData = endOfData;
    // The slots must be on disk before a header that counts them.
    const Status status = SyncData(handle_.Get(), error);
    return status != Status::Ok ? status : WriteHeader(grown, error);
}

Status RecordFile::DropTail(int& error) {
    // Flush calls this after syncing a header that names no journal, so the cut cannot take one
    // that is still needed. Slots waiting for their header lie before header_.endOfData and are
    // kept, and a file shorter than that is not extended.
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
