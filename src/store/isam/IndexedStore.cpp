// The store: P.dat holds the records and is the truth; P.idx is a copy of the index written on
// close (atomically) and trusted at open only when P.dat is clean, of the same identity and
// generation. It is mapped, not read: a look-up checks the pages it touches, and a page that
// fails its check makes the store rebuild its index from the records before it answers. From
// the first change until the close P.dat is marked dirty, so a store left by a crash rebuilds
// its index too.
//
// P.idx holds positions, not keys: a look-up reads the records it compares. A record that P.idx
// names and that changes its keys or is released leaves the keys P.idx knew it by in P.idx's
// tail (with the changes made over it), so the positions stay in order. New stores keep one copy
// of each record (CompactFormat.h); stores of the earlier layout (two copies) are read and
// written in it. In either, a change (or a batch) counts only once its journal's commit is on
// disk, and then whole (DataFormat.h).
//
// A new store is written under a temporary name and linked in place once its first records are
// in it: there is no half-made store. P.idx without P.dat is no store. Damage costs the records
// it touches: a slot that fails its check is skipped to the next one that passes, a header that
// fails its check is rebuilt from the slots, a P.dat cut short keeps its whole slots; what a
// rebuild skipped as damaged is kept for the caller to tell what was lost. Readers
// share a lock on P.dat, a writer holds it alone; each waits (bounded) for the other. A reader
// that finds the store dirty and can take the write lock repairs it. A writer removes the
// temporary files of killed writes, and when it cannot write P.idx it keeps the store dirty and
// works from the records.
#include "src/store/isam/IndexedStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "src/store/isam/AtomicFile.h"
#include "src/store/isam/IndexFile.h"
#include "src/store/isam/KeyIndex.h"
#include "src/store/isam/RecordFile.h"
#include "src/store/isam/RecordScan.h"

namespace isam {

struct IndexedStore::Impl final : KeySource {
    std::string path;
    OpenMode mode = OpenMode::ReadOnly;
    KeyBuilder keys;
    RecordFile data;
    KeyIndex index{this};
    std::uint64_t nextStamp = 1;
    int batches = 0;
    std::chrono::milliseconds lockWait = kDefaultLockWait;
    int systemError = 0;
    bool open = false;
    // A write of the open batch failed: its changes are dropped, and the batch takes no more.
    bool failed = false;
    // No more changes until the store is opened again: a committed change waits to be applied,
    // or a change's outcome is unknown (`unsure`).
    bool broken = false;
    bool unsure = false;
    std::vector<DamagedSpan> damaged;
    std::uint64_t damageGeneration = 0;
    // DamagedRecords of one damage generation: a loader asks for them at every session.
    mutable std::uint64_t recordsGeneration = 0;
    mutable std::vector<DamagedRecord> records;

    mutable std::vector<std::uint8_t> record;
    mutable std::vector<std::uint8_t> built;

    Status KeyOf(std::size_t member, RecordPos pos, std::string& key) const override {
        int error = 0;
        if (data.Read(pos, record, error) != Status::Ok) {
            return Status::Damaged;
        }
        built.clear();
        if (!keys || !keys(record, member, built) || built.size() != kKeyLength[member]) {
            return Status::Damaged;
        }
        key.assign(built.begin(), built.end());
        return Status::Ok;
    }

    KeyIndex::RecordKeys KeysOf(std::span<const std::uint8_t> bytes) const {
        KeyIndex::RecordKeys found;
        for (std::size_t member = 0; member < kMemberCount; ++member) {
            built.clear();
            if (keys && keys(bytes, member, built) && built.size() == kKeyLength[member]) {
                found[member].emplace(built.begin(), built.end());
            }
        }
        return found;
    }

    // The keys the record at `pos` yields now, when the base may hold it under them (see
    // KeyIndex::KeepBaseKeys); none otherwise.
    std::optional<KeyIndex::RecordKeys> BaseKeysOf(RecordPos pos) const {
        int error = 0;
        if (!index.NeedsBaseKeys(pos) || data.Read(pos, record, error) != Status::Ok) {
            return std::nullopt;
        }
        return KeysOf(record);
    }

    std::string DataPath() const { return path + ".dat"; }
    std::string IndexPath() const { return path + ".idx"; }

    Status Keep(Status status, int error) {
        if (status == Status::IoError || status == Status::CannotOpen ||
            status == Status::OutcomeUnknown) {
            systemError = error;
        }
        return status;
    }

    Status Writable() {
        if (!open) {
            return Status::CannotOpen;
        }
        if (mode != OpenMode::ReadWrite) {
            return Status::ReadOnly;
        }
        if (failed || broken) {
            systemError = systemError != 0 ? systemError : EIO;
            return unsure ? Status::OutcomeUnknown : Status::IoError;
        }
        return Status::Ok;
    }

    // A write that failed: the change (with the whole open batch) is dropped here as it is on
    // disk, so that what the store serves and what the next open finds agree.
    Status Drop(Status status) {
        if (data.Unapplied()) {
            broken = true;
        }
        if (status != Status::IoError && status != Status::OutcomeUnknown) {
            return status;
        }
        if (status == Status::OutcomeUnknown) {
            unsure = true;
            broken = true;
        } else {
            data.Discard();
            const int kept = systemError;
            if (RebuildInPlace() != Status::Ok) {
                broken = true;
            }
            systemError = kept;
        }
        if (batches > 0) {
            failed = true;
        }
        return status;
    }

    // Called before a key changes: P.dat says dirty before anything differs from P.idx.
    Status BeginChange() {
        const Status status = Writable();
        if (status != Status::Ok) {
            return status;
        }
        int error = 0;
        return Drop(Keep(data.MarkDirty(error), error));
    }

    // The end of a record change: durable now unless a batch is open.
    Status Settle(Status status, int error) {
        if (status == Status::Ok && batches == 0) {
            status = data.Flush(error);
        }
        return Drop(Keep(status, error));
    }

    // Runs an index operation; when a page of the mapped index fails its check, the index is
    // rebuilt from the records and the operation runs again.
    template <typename Operation>
    Status Indexed(Operation&& operation) {
        Status status = operation();
        if (status == Status::Damaged && index.HasBase()) {
            status = RebuildInPlace();
            if (status == Status::Ok) {
                status = operation();
            }
        }
        return status;
    }

    Status RebuildInPlace() {
        int error = 0;
        if (mode == OpenMode::ReadWrite) {
            // The next open must not trust P.idx either, should this process end first.
            if (const Status status = data.MarkDirty(error); status != Status::Ok) {
                return Keep(status, error);
            }
        }
        KeyIndex fresh(this);
        std::uint64_t lastStamp = 0;
        const Status status = ScanRecords(data, false, keys, fresh, lastStamp, damaged, error);
        if (status != Status::Ok) {
            return Keep(status, error);
        }
        NoteDamage();
        index = std::move(fresh);
        nextStamp = std::max(nextStamp, lastStamp + 1);
        return Status::Ok;
    }

    // Few enough changes over a large mapped index to keep them in its tail rather than write
    // the whole index again (a small one is cheap to write whole).
    bool FewChanges() const {
        const IndexImage* base = index.Mapped();
        // A legacy index is written whole, in the current version.
        if (base == nullptr || base->Version() != kIndexVersion ||
            base->Width() != PositionWidth(data.Header())) {
            return false;
        }
        const std::size_t keys = base->Count(0) + base->Count(1);
        return keys >= 1024 && index.ChangeCount() <= std::max<std::size_t>(256, keys / 16);
    }

    // Writes P.idx and then marks P.dat clean. When P.idx cannot be written (a read-only
    // folder, no room for a second copy) the store stays marked dirty and works from the
    // records: a later writer writes the index. Only a failure of P.dat is an error.
    Status SaveIndex() {
        int error = 0;
        Status status = data.Flush(error);
        if (status != Status::Ok) {
            return Keep(status, error);
        }
        if (FewChanges()) {
            status = UpdateIndexTail(IndexPath(), index, data.Header(), error);
        } else {
            std::vector<std::uint8_t> bytes;
            status = Indexed([&] { return EncodeIndex(index, data.Header(), bytes); });
            if (status != Status::Ok) {
                return status;
            }
            status = ReplaceFile(IndexPath(), bytes, error);
        }
        if (status != Status::Ok) {
            return Status::Ok;
        }
        return Keep(data.MarkClean(nextStamp, error), error);
    }

    Status Rebuild() {
        int error = 0;
        const bool repair = mode == OpenMode::ReadWrite;
        Status status = repair ? data.MarkDirty(error) : Status::Ok;
        std::uint64_t lastStamp = 0;
        if (status == Status::Ok) {
            status = ScanRecords(data, repair, keys, index, lastStamp, damaged, error);
        }
        if (status != Status::Ok) {
            return Keep(status, error);
        }
        NoteDamage();
        nextStamp = std::max(data.Header().nextStamp, lastStamp + 1);
        return repair ? SaveIndex() : Status::Ok;
    }

    void NoteDamage() {
        if (!damaged.empty()) {
            ++damageGeneration;
        }
    }

    void Reset() {
        batches = 0;
        failed = false;
        broken = false;
        unsure = false;
        damaged.clear();
        records.clear();
        recordsGeneration = 0;
        data.Close();
        index.Clear();
        open = false;
    }
};

IndexedStore::IndexedStore() : impl_(std::make_unique<Impl>()) {}

IndexedStore::~IndexedStore() {
    Close();
}

Status IndexedStore::Create(const std::string& path, KeyBuilder keys,
                            const std::function<Status()>& fill) {
    Close();
    Impl& s = *impl_;
    s.systemError = 0;
    s.path = path;
    // A lone P.idx is no store (a creation killed after writing it, or one left behind): it is
    // replaced.
    struct stat info {};
    if (::lstat(s.DataPath().c_str(), &info) == 0) {
        return Status::AlreadyExists;
    }
    if (errno != ENOENT) {
        return s.Keep(Status::CannotOpen, errno);
    }
    int error = 0;
    Status status = s.data.Create(s.DataPath(), error);
    if (status != Status::Ok) {
        return s.Keep(status, error);
    }
    s.mode = OpenMode::ReadWrite;
    s.keys = std::move(keys);
    s.nextStamp = s.data.Header().nextStamp;
    s.open = true;
    // The first records go into the file while it has no name yet: a creation cut short leaves
    // no store, only a temporary file that the next writer removes.
    if (fill) {
        // Nothing needs to be durable before the file has its name: one batch, flushed when it
        // is published.
        ++s.batches;
        status = fill();
        --s.batches;
        if (status != Status::Ok) {
            s.Reset();
            return status;
        }
    }
    status = s.data.Publish(s.DataPath(), error);
    if (status != Status::Ok) {
        s.Reset();
        return s.Keep(status, error);
    }
    if (::fstat(s.data.Fd(), &info) == 0) {
        RemoveLeftoverTemporaries(path, info);
    }
    // Until P.idx is written the store is rebuilt from P.dat, whatever P.idx is there.
    (void)s.SaveIndex();
    return Status::Ok;
}

Status IndexedStore::Open(const std::string& path, OpenMode mode, KeyBuilder keys) {
    Close();
    Impl& s = *impl_;
    s.systemError = 0;
    s.path = path;
    s.mode = mode;
    s.keys = std::move(keys);
    bool repairTried = mode == OpenMode::ReadWrite;
    std::vector<DamagedSpan> carried;
    for (;;) {
        int error = 0;
        Status status = s.data.Open(s.DataPath(), mode, s.lockWait, error);
        if (status != Status::Ok) {
            return s.Keep(status, error);
        }
        struct stat data {};
        if (mode == OpenMode::ReadWrite && ::fstat(s.data.Fd(), &data) == 0) {
            RemoveLeftoverTemporaries(path, data);
        }
        if (!s.data.Header().dirty && !s.data.HeaderRepaired() &&
            LoadIndex(s.IndexPath(), s.data.Header(), s.index)) {
            s.nextStamp = s.data.Header().nextStamp;
            break;
        }
        if (!repairTried) {
            // A reader that can take the write lock at once (no other user) and write the files
            // repairs the store for everyone after it; otherwise it rebuilds in memory.
            repairTried = true;
            s.Reset();
            IndexedStore repairer;
            repairer.SetLockWait(std::chrono::milliseconds(0));
            if (repairer.Open(path, OpenMode::ReadWrite, s.keys) == Status::Ok) {
                // The damage it skipped is still there, unread: this reader is told of it too.
                carried = repairer.impl_->damaged;
                (void)repairer.Close();
            }
            continue;
        }
        status = s.Rebuild();
        if (status != Status::Ok) {
            s.Reset();
            return status;
        }
        break;
    }
    if (s.damaged.empty() && !carried.empty()) {
        s.damaged = std::move(carried);
        s.NoteDamage();
    }
    s.open = true;
    return Status::Ok;
}

Status IndexedStore::Close() {
    Impl& s = *impl_;
    if (!s.open) {
        return Status::Ok;
    }
    // A store that takes no more changes stays marked dirty: the next open applies or rebuilds.
    const Status status = s.mode == OpenMode::ReadWrite && s.data.Header().dirty && !s.broken
                              ? s.SaveIndex()
                              : Status::Ok;
    s.Reset();
    return status;
}

void IndexedStore::SetLockWait(std::chrono::milliseconds wait) {
    impl_->lockWait = wait;
}

bool IndexedStore::IsOpen() const {
    return impl_->open;
}

int IndexedStore::SystemError() const {
    return impl_->systemError;
}

Status IndexedStore::NewRecord(std::uint32_t length, RecordPos& pos) {
    Impl& s = *impl_;
    if (Status status = s.Writable(); status != Status::Ok) {
        return status;
    }
    if (length > kMaxRecordLength) {
        return Status::NoRoom;
    }
    int error = 0;
    const std::uint64_t stamp = s.nextStamp++;
    if (const auto free = s.index.TakeFree(length, s.data.SplitsFreeSlots())) {
        std::optional<KeyIndex::FreeSlot> rest;
        const Status status = s.data.Reuse(*free, length, stamp, rest, error);
        if (status == Status::Ok) {
            if (rest) {
                s.index.AddFree(rest->pos, rest->capacity);
            }
            pos = free->pos;
            return s.Settle(status, error);
        }
        if (status != Status::BadPosition) {
            s.index.AddFree(free->pos, free->capacity);
            return s.Drop(s.Keep(status, error));
        }
    }
    const Status status = s.data.Append(length, stamp, pos, error);
    return s.Settle(status, error);
}

Status IndexedStore::WriteRecord(RecordPos pos, std::span<const std::uint8_t> bytes) {
    Impl& s = *impl_;
    if (Status status = s.Writable(); status != Status::Ok) {
        return status;
    }
    int error = 0;
    const std::optional<KeyIndex::RecordKeys> before = s.BaseKeysOf(pos);
    const Status status = s.data.Rewrite(pos, bytes, s.nextStamp++, error);
    if (status == Status::Ok && before) {
        // The base finds this record by the keys it had: those that change are kept.
        const KeyIndex::RecordKeys after = s.KeysOf(bytes);
        KeyIndex::RecordKeys changed;
        for (std::size_t member = 0; member < kMemberCount; ++member) {
            if ((*before)[member] != after[member]) {
                changed[member] = (*before)[member];
            }
        }
        s.index.KeepBaseKeys(pos, changed);
    }
    return s.Settle(status, error);
}

Status IndexedStore::ReadRecord(RecordPos pos, std::vector<std::uint8_t>& bytes) {
    Impl& s = *impl_;
    if (!s.open) {
        return Status::CannotOpen;
    }
    int error = 0;
    return s.Keep(s.data.Read(pos, bytes, error), error);
}

Status IndexedStore::RecordLength(RecordPos pos, std::uint32_t& length) {
    std::vector<std::uint8_t> bytes;
    const Status status = ReadRecord(pos, bytes);
    if (status == Status::Ok) {
        length = static_cast<std::uint32_t>(bytes.size());
    }
    return status;
}

Status IndexedStore::ReleaseRecord(RecordPos pos) {
    Impl& s = *impl_;
    if (Status status = s.Writable(); status != Status::Ok) {
        return status;
    }
    int error = 0;
    std::uint32_t capacity = 0;
    const std::optional<KeyIndex::RecordKeys> before = s.BaseKeysOf(pos);
    const Status status = s.data.Release(pos, capacity, error);
    if (status == Status::Ok) {
        if (before) {
            s.index.KeepBaseKeys(pos, *before);
        }
        s.index.AddFree(pos, capacity);
    }
    return s.Settle(status, error);
}

Status IndexedStore::AddKey(std::size_t member, std::span<const std::uint8_t> key, RecordPos pos) {
    Impl& s = *impl_;
    if (Status status = s.Writable(); status != Status::Ok) {
        return status;
    }
    if (!KeyIndex::ValidKey(member, key)) {
        return Status::BadPosition;
    }
    RecordPos existing = 0;
    const Status found = s.Indexed([&] { return s.index.FindEqual(member, key, existing); });
    if (found != Status::KeyAbsent) {
        return found == Status::Ok ? Status::KeyExists : found;
    }
    int error = 0;
    if (const Status status = s.data.CheckLive(pos, error); status != Status::Ok) {
        return s.Keep(status, error);
    }
    if (Status status = s.BeginChange(); status != Status::Ok) {
        return status;
    }
    return s.Indexed([&] { return s.index.Add(member, key, pos); });
}

Status IndexedStore::DeleteKey(std::size_t member, std::span<const std::uint8_t> key) {
    Impl& s = *impl_;
    if (Status status = s.Writable(); status != Status::Ok) {
        return status;
    }
    if (!KeyIndex::ValidKey(member, key)) {
        return Status::BadPosition;
    }
    RecordPos existing = 0;
    const Status found = s.Indexed([&] { return s.index.FindEqual(member, key, existing); });
    if (found != Status::Ok) {
        return found;
    }
    if (Status status = s.BeginChange(); status != Status::Ok) {
        return status;
    }
    return s.Indexed([&] { return s.index.Delete(member, key); });
}

Status IndexedStore::FindEqual(std::size_t member, std::span<const std::uint8_t> key,
                               RecordPos& pos) const {
    Impl& s = *impl_;
    if (!s.open) {
        return Status::CannotOpen;
    }
    if (!KeyIndex::ValidKey(member, key)) {
        return Status::KeyAbsent;
    }
    return s.Indexed([&] { return s.index.FindEqual(member, key, pos); });
}

Status IndexedStore::FindNextGreater(std::size_t member, std::span<const std::uint8_t> key,
                                     std::vector<std::uint8_t>& found, RecordPos& pos) const {
    Impl& s = *impl_;
    if (!s.open) {
        return Status::CannotOpen;
    }
    if (!KeyIndex::ValidKey(member, key)) {
        return Status::KeyAbsent;
    }
    return s.Indexed([&] { return s.index.FindNextGreater(member, key, found, pos); });
}

std::vector<DamagedRecord> IndexedStore::DamagedRecords() const {
    const Impl& s = *impl_;
    std::vector<DamagedRecord> found;
    if (!s.open || s.damaged.empty()) {
        return found;
    }
    if (s.recordsGeneration == s.damageGeneration) {
        return s.records;
    }
    // Where the record would begin: past the slot header, and in the earlier layout also past
    // the first copy's header.
    const std::uint64_t skip = s.data.Header().version == kCopyVersion
                                   ? kSlotHeaderSize + kCopyHeaderSize
                                   : kCompactHeaderSize;
    constexpr std::uint64_t kMostBytes = 4096;
    for (const DamagedSpan& span : s.damaged) {
        if (span.length <= skip) {
            continue;
        }
        DamagedRecord record;
        record.pos = span.pos;
        record.bytes.resize(static_cast<std::size_t>(std::min(span.length - skip, kMostBytes)));
        int error = 0;
        if (s.data.ReadBytes(span.pos + skip, record.bytes, error) != Status::Ok) {
            continue;
        }
        if (s.data.Header().version == kCompactVersion) {
            std::vector<std::uint8_t> slot(skip);
            if (s.data.ReadBytes(span.pos, slot, error) == Status::Ok) {
                slot.insert(slot.end(), record.bytes.begin(), record.bytes.end());
                record.mended = MendOneBit(span.pos, slot);
            }
        }
        found.push_back(std::move(record));
    }
    s.recordsGeneration = s.damageGeneration;
    s.records = found;
    return found;
}

Status IndexedStore::RebuildIndex() {
    return impl_->open ? impl_->RebuildInPlace() : Status::CannotOpen;
}

bool IndexedStore::OutcomeUnknown() const {
    return impl_->unsure;
}

std::uint64_t IndexedStore::DamageGeneration() const {
    return impl_->damageGeneration;
}

void IndexedStore::BeginBatch() {
    ++impl_->batches;
}

Status IndexedStore::EndBatch() {
    Impl& s = *impl_;
    if (s.batches == 0 || --s.batches > 0 || !s.open || s.mode != OpenMode::ReadWrite) {
        return Status::Ok;
    }
    if (std::exchange(s.failed, false)) {
        return s.unsure ? Status::OutcomeUnknown : Status::IoError;
    }
    int error = 0;
    const Status status = s.data.Flush(error);
    return s.Drop(s.Keep(status, error));
}

Status DeleteStore(const std::string& path) {
    for (const std::string& name : {path + ".idx", path + ".dat"}) {
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
            return Status::IoError;
        }
    }
    return Status::Ok;
}

}  // namespace isam
