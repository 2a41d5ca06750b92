// The commit of P.dat's changes (DataFormat.h): changes in place wait in memory, by target
// offset, until Flush writes them as one journal ending in a commit entry, syncs it, makes it
// count, applies it and clears it. A kill before the journal counts leaves the change absent; a
// kill after it leaves a journal that the next open applies again.
//
//   journal in the region (compact layout, when it fits): write journal and commit entry; sync
//       (the commit entry counts from here); apply; write the header (end of data) and sync;
//       zero the region (made durable by the next sync, which comes before anything else is
//       applied).
//   journal past the end of data: write it; sync; write the header naming it and sync (it counts
//       from here); apply; sync; write the header without it and sync; cut it off.
//
// A write or sync that fails before the journal counts may still have put its bytes in the page
// cache: the journal is taken back (zeros over it, or the header as before) and synced, and the
// change is reported not made; when that fails too its outcome is unknown. A failure after the
// journal counts is no failure of the change: the next open applies it.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/RecordFile.h"

namespace isam {

namespace {

constexpr std::uint64_t kCommitEntrySize = JournalEntrySize(true, 0);

}  // namespace

void RecordFile::Stage(std::uint64_t target, Piece piece) {
    const std::uint64_t end = target + piece.length;
    // What the earlier pieces still say outside [target, end).
    const auto keep = [](std::uint64_t from, const Piece& earlier, std::uint64_t offset,
                         std::uint64_t length) {
        Piece part{earlier.zeros, length, {}};
        if (!earlier.zeros) {
            const auto first = earlier.bytes.begin() + static_cast<std::ptrdiff_t>(offset - from);
            part.bytes.assign(first, first + static_cast<std::ptrdiff_t>(length));
        }
        return part;
    };
    auto it = staged_.upper_bound(target);
    if (it != staged_.begin()) {
        --it;
    }
    std::vector<std::pair<std::uint64_t, Piece>> rests;
    while (it != staged_.end() && it->first < end) {
        const std::uint64_t from = it->first;
        const std::uint64_t to = from + it->second.length;
        if (to <= target) {
            ++it;
            continue;
        }
        if (from < target) {
            rests.emplace_back(from, keep(from, it->second, from, target - from));
        }
        if (to > end) {
            rests.emplace_back(end, keep(from, it->second, end, to - end));
        }
        it = staged_.erase(it);
    }
    for (auto& [at, rest] : rests) {
        staged_.emplace(at, std::move(rest));
    }
    if (piece.length > 0) {
        staged_.emplace(target, std::move(piece));
    }
}

void RecordFile::StageBytes(std::uint64_t target, std::vector<std::uint8_t> bytes) {
    const std::uint64_t length = bytes.size();
    Stage(target, Piece{false, length, std::move(bytes)});
}

void RecordFile::StageZeros(std::uint64_t target, std::uint64_t length) {
    Stage(target, Piece{true, length, {}});
}

Status RecordFile::ReadBytes(std::uint64_t offset, std::span<std::uint8_t> out, int& error) const {
    const Status status = ReadAt(handle_.Get(), out, offset, error);
    if (status != Status::Ok || staged_.empty()) {
        return status;
    }
    const std::uint64_t end = offset + out.size();
    auto it = staged_.upper_bound(offset);
    if (it != staged_.begin()) {
        --it;
    }
    for (; it != staged_.end() && it->first < end; ++it) {
        const std::uint64_t from = std::max(offset, it->first);
        const std::uint64_t to = std::min(end, it->first + it->second.length);
        if (from >= to) {
            continue;
        }
        std::uint8_t* at = out.data() + (from - offset);
        if (it->second.zeros) {
            std::fill(at, at + (to - from), 0);
        } else {
            const auto source =
                it->second.bytes.begin() + static_cast<std::ptrdiff_t>(from - it->first);
            std::copy(source, source + static_cast<std::ptrdiff_t>(to - from), at);
        }
    }
    return Status::Ok;
}

Status RecordFile::ApplyStaged(int& error) {
    // Pieces that follow each other (a slot's header and its body) go in one write.
    std::vector<std::uint8_t> run;
    std::uint64_t runAt = 0;
    const auto write = [&] {
        const Status status = run.empty() ? Status::Ok : WriteAt(handle_.Get(), run, runAt, error);
        run.clear();
        return status;
    };
    constexpr std::uint64_t kLargestRun = 1U << 20;
    for (const auto& [target, piece] : staged_) {
        if (!run.empty() && (runAt + run.size() != target || run.size() >= kLargestRun)) {
            if (const Status status = write(); status != Status::Ok) {
                return status;
            }
        }
        if (piece.zeros && piece.length > kLargestRun) {
            if (Status status = write();
                status != Status::Ok ||
                (status = WriteZerosAt(handle_.Get(), target, piece.length, error)) != Status::Ok) {
                return status;
            }
            continue;
        }
        if (run.empty()) {
            runAt = target;
        }
        if (piece.zeros) {
            run.resize(run.size() + piece.length, 0);
        } else {
            run.insert(run.end(), piece.bytes.begin(), piece.bytes.end());
        }
    }
    return write();
}

void RecordFile::EncodeJournal(std::uint64_t at, std::vector<std::uint8_t>& out) const {
    out.clear();
    const std::uint64_t journal = NewIdentity();
    std::uint32_t sequence = 0;
    for (const auto& [target, piece] : staged_) {
        EncodeJournalEntry(journal, sequence++, at + out.size(),
                           JournalEntry{target, piece.zeros, piece.length, piece.bytes}, out);
    }
    EncodeJournalEntry(journal, sequence, at + out.size(),
                       JournalEntry{header_.endOfData, true, 0, {}, true}, out);
}

Status RecordFile::Withdraw(bool inRegion, std::uint64_t journalSize) {
    int error = 0;
    Status status = Status::Ok;
    if (inRegion) {
        status = WriteZerosAt(handle_.Get(), kJournalAt, journalSize, error);
        if (status == Status::Ok) {
            status = SyncData(handle_.Get(), error);
        }
    } else {
        DataHeader before = header_;
        before.endOfData = durableEnd_;
        before.journalAt = 0;
        status = WriteHeader(before, error);
    }
    return status == Status::Ok ? Status::IoError : Status::OutcomeUnknown;
}

Status RecordFile::Flush(int& error) {
    if (unapplied_) {
        // A committed change waits for the next open to apply it: nothing may go over it. The
        // failure that left it so is what is told.
        error = unappliedError_ != 0 ? unappliedError_ : EIO;
        return Status::IoError;
    }
    if (staged_.empty() && !headerPending_) {
        return Status::Ok;
    }
    Status status = Status::Ok;
    if (staged_.empty()) {
        // New slots only: they count once the header that moves the end of data is on disk.
        status = SyncData(handle_.Get(), error);
        if (status != Status::Ok) {
            return status;
        }
        status = WriteHeader(header_, error);
        if (status != Status::Ok) {
            // The header may have reached the page cache though its sync failed.
            return Withdraw(false, 0);
        }
        headerPending_ = false;
        return Status::Ok;
    }
    std::vector<std::uint8_t> journal;
    EncodeJournal(kJournalAt, journal);
    const bool inRegion = header_.version == kCompactVersion && journal.size() <= kJournalSize;
    const std::uint64_t at = inRegion ? kJournalAt : header_.endOfData;
    if (!inRegion) {
        EncodeJournal(at, journal);
    }
    status = WriteAt(handle_.Get(), journal, at, error);
    if (status == Status::Ok) {
        fileSize_ = std::max(fileSize_, at + journal.size());
        status = SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok && !inRegion) {
        DataHeader committed = header_;
        committed.journalAt = at;
        status = WriteHeader(committed, error);
    }
    if (status != Status::Ok) {
        // Not made, once what may count of the journal is taken back on disk; the caller drops
        // the change here too.
        return Withdraw(inRegion, journal.size());
    }
    // The change counts from here: what fails now is left for the next open to apply.
    status = ApplyStaged(error);
    if (status == Status::Ok && !inRegion) {
        status = SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok) {
        DataHeader applied = header_;
        applied.journalAt = 0;
        status = inRegion && !headerPending_ ? SyncData(handle_.Get(), error)
                                             : WriteHeader(applied, error);
    }
    if (status == Status::Ok) {
        status = inRegion ? WriteZerosAt(handle_.Get(), kJournalAt, journal.size(), error)
                          : DropTail(error);
    }
    if (status != Status::Ok) {
        unapplied_ = true;
        unappliedError_ = error;
        return Status::Ok;
    }
    staged_.clear();
    headerPending_ = false;
    return Status::Ok;
}

void RecordFile::Discard() {
    staged_.clear();
    headerPending_ = false;
    header_.endOfData = durableEnd_;
}

bool RecordFile::ReadJournal(std::uint64_t at, std::uint64_t limit, std::uint64_t& endOfData,
                             std::uint64_t& used) {
    std::vector<std::pair<std::uint64_t, Piece>> pieces;
    std::uint64_t journal = 0;
    const std::uint64_t start = at;
    for (std::uint32_t sequence = 0;; ++sequence) {
        if (limit <= at || limit - at < kJournalEntryHeaderSize) {
            return false;
        }
        std::array<std::uint8_t, kJournalEntryHeaderSize> head{};
        int ignored = 0;
        if (ReadAt(handle_.Get(), head, at, ignored) != Status::Ok) {
            return false;
        }
        const std::uint32_t word = GetU32(head.data() + 12);
        const std::uint64_t size = JournalEntrySize((word & 0x80000000U) != 0, word & 0x7FFFFFFFU);
        if (size > limit - at) {
            return false;
        }
        std::vector<std::uint8_t> whole(size);
        JournalEntry entry;
        if (ReadAt(handle_.Get(), whole, at, ignored) != Status::Ok ||
            !DecodeJournalEntry(whole, at, journal, sequence, entry)) {
            return false;
        }
        at += size;
        if (entry.commit) {
            endOfData = entry.target;
            break;
        }
        pieces.emplace_back(
            entry.target, Piece{entry.zeros, entry.length,
                                std::vector<std::uint8_t>(entry.bytes.begin(), entry.bytes.end())});
    }
    // Every change lies among the slots the commit counts.
    const std::uint64_t slots = SlotsStart(header_.version);
    if (endOfData < slots || endOfData > fileSize_ ||
        endOfData % SlotAlignment(header_.version) != 0) {
        return false;
    }
    for (const auto& [target, piece] : pieces) {
        if (target < slots || target > endOfData || piece.length > endOfData - target) {
            return false;
        }
    }
    for (auto& [target, piece] : pieces) {
        Stage(target, std::move(piece));
    }
    used = at - start;
    return true;
}

Status RecordFile::RecoverJournal(bool apply, int& error) {
    staged_.clear();
    std::uint64_t endOfData = header_.endOfData;
    std::uint64_t regionUsed = 0;
    bool regionSeen = false;
    if (header_.version == kCompactVersion) {
        const std::uint64_t regionEnd = std::min(fileSize_, kJournalAt + kJournalSize);
        regionSeen = ReadJournal(kJournalAt, regionEnd, endOfData, regionUsed);
        if (!regionSeen) {
            // A journal without its commit entry: its change never happened.
            std::array<std::uint8_t, 8> first{};
            int ignored = 0;
            regionSeen = ReadAt(handle_.Get(), first, kJournalAt, ignored) == Status::Ok &&
                         GetU64(first.data()) != 0;
            regionUsed = kJournalSize;
        }
    }
    // A journal past the end of data is newer than one left in the region.
    if (header_.journalAt != 0) {
        std::uint64_t used = 0;
        std::uint64_t named = endOfData;
        if (ReadJournal(header_.journalAt, fileSize_, named, used)) {
            endOfData = std::max(endOfData, named);
        }
    }
    const bool committed = !staged_.empty() || endOfData != header_.endOfData;
    header_.endOfData = endOfData;
    if (!apply) {
        return Status::Ok;
    }
    Status status = ApplyStaged(error);
    if (status == Status::Ok) {
        status = SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok && (committed || header_.journalAt != 0)) {
        DataHeader applied = header_;
        applied.journalAt = 0;
        status = WriteHeader(applied, error);
    }
    if (status == Status::Ok && regionSeen) {
        status = WriteZerosAt(handle_.Get(), kJournalAt,
                              std::min(regionUsed, fileSize_ - kJournalAt), error);
        if (status == Status::Ok) {
            status = SyncData(handle_.Get(), error);
        }
    }
    staged_.clear();
    return status;
}

}  // namespace isam
