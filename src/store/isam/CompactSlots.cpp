// Record operations on the slots of the compact layout of P.dat (CompactFormat.h). A new slot is
// written whole past the end of data; every other change goes through the journal: its entry is
// written (and kept for reads) when the call is made, and applied in place at Flush, after a sync
// that puts the whole journal on disk first.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/RecordFile.h"

namespace isam {

Status RecordFile::ReadCompact(RecordPos pos, CompactSlot& slot, std::vector<std::uint8_t>* bytes,
                               int& error) const {
    if (pos < kCompactSlotsAt || pos % 4 != 0 || pos > header_.endOfData ||
        header_.endOfData - pos < kCompactHeaderSize) {
        return Status::BadPosition;
    }
    // The header and, for most records, the whole record in one read.
    std::array<std::uint8_t, 64> first{};
    const auto firstSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(first.size(), header_.endOfData - pos));
    Status status = ReadBytes(pos, std::span(first).first(firstSize), error);
    if (status != Status::Ok) {
        return status;
    }
    const auto header = std::span(first).first<kCompactHeaderSize>();
    if (!ParseCompactHeader(header, slot) || !slot.live) {
        return Status::BadPosition;
    }
    if (CompactSlotSize(slot.capacity) > header_.endOfData - pos) {
        return Status::Damaged;
    }
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t>& record = bytes != nullptr ? *bytes : scratch;
    record.resize(slot.length);
    const std::size_t held = firstSize - kCompactHeaderSize;
    if (slot.length <= held) {
        std::copy_n(first.begin() + kCompactHeaderSize, slot.length, record.begin());
    } else {
        status = ReadBytes(pos + kCompactHeaderSize, record, error);
        if (status != Status::Ok) {
            return status;
        }
    }
    if (!CompactCheckHolds(pos, header, record)) {
        return Status::Damaged;
    }
    return Status::Ok;
}

Status RecordFile::CompactAppend(std::uint32_t length, std::uint64_t stamp, RecordPos& pos,
                                 int& error) {
    const RecordPos at = header_.endOfData;
    const CompactSlot slot{true, length, RoundUp4(length), length, stamp};
    std::vector<std::uint8_t> bytes(CompactSlotSize(slot.capacity), 0);
    EncodeCompactHeader(at, slot, std::span(bytes).subspan(kCompactHeaderSize, length),
                        std::span(bytes).first<kCompactHeaderSize>());
    return AppendSlot(bytes, pos, error);
}

Status RecordFile::CompactReuse(const KeyIndex::FreeSlot& free, std::uint32_t length,
                                std::uint64_t stamp, std::optional<KeyIndex::FreeSlot>& rest,
                                int& error) {
    if (free.pos < kCompactSlotsAt || free.pos % 4 != 0 || free.pos > header_.endOfData ||
        header_.endOfData - free.pos < CompactSlotSize(free.capacity)) {
        return Status::BadPosition;
    }
    std::array<std::uint8_t, kCompactHeaderSize> header{};
    Status status = ReadBytes(free.pos, header, error);
    if (status != Status::Ok) {
        return status;
    }
    CompactSlot slot;
    if (!ParseCompactHeader(header, slot) || slot.live || slot.capacity != free.capacity ||
        !CompactCheckHolds(free.pos, header, {}) || RoundUp4(length) > slot.capacity) {
        return Status::BadPosition;
    }
    // The record takes what it needs; a large rest stays a free slot of its own.
    CompactSlot taken{true, length, slot.capacity, length, stamp};
    if (slot.capacity - RoundUp4(length) >= kCompactHeaderSize + kSmallestSplit) {
        taken.capacity = RoundUp4(length);
        const RecordPos restAt = free.pos + CompactSlotSize(taken.capacity);
        rest = KeyIndex::FreeSlot{
            restAt, static_cast<std::uint32_t>(slot.capacity - CompactSlotSize(taken.capacity))};
    }
    const std::vector<std::uint8_t> zeros(length, 0);
    Piece live{free.pos, false, kCompactHeaderSize, std::vector<std::uint8_t>(kCompactHeaderSize)};
    EncodeCompactHeader(free.pos, taken, zeros, std::span(live.bytes).first<kCompactHeaderSize>());
    status = MarkDirty(error);
    if (status == Status::Ok) {
        status = Journal(std::move(live), error);
    }
    if (status == Status::Ok) {
        status = Journal(Piece{free.pos + kCompactHeaderSize, true, taken.capacity, {}}, error);
    }
    if (status == Status::Ok && rest) {
        Piece split{rest->pos, false, kCompactHeaderSize,
                    std::vector<std::uint8_t>(kCompactHeaderSize)};
        EncodeCompactHeader(rest->pos, CompactSlot{false, 0, rest->capacity, 0, 0}, {},
                            std::span(split.bytes).first<kCompactHeaderSize>());
        status = Journal(std::move(split), error);
    }
    if (status != Status::Ok) {
        rest.reset();
    }
    return status;
}

Status RecordFile::CompactRewrite(RecordPos pos, std::span<const std::uint8_t> bytes,
                                  std::uint64_t stamp, int& error) {
    CompactSlot slot;
    Status status = ReadCompact(pos, slot, nullptr, error);
    if (status != Status::Ok) {
        return status;
    }
    if (bytes.size() > slot.room) {
        return Status::NoRoom;
    }
    const std::uint32_t before = slot.length;
    slot.length = static_cast<std::uint32_t>(bytes.size());
    slot.stamp = stamp;
    Piece piece{pos, false, kCompactHeaderSize + bytes.size(),
                std::vector<std::uint8_t>(kCompactHeaderSize + bytes.size())};
    EncodeCompactHeader(pos, slot, bytes, std::span(piece.bytes).first<kCompactHeaderSize>());
    std::copy(bytes.begin(), bytes.end(), piece.bytes.begin() + kCompactHeaderSize);
    status = MarkDirty(error);
    if (status == Status::Ok) {
        status = Journal(std::move(piece), error);
    }
    // No old bytes stay behind a shorter record.
    if (status == Status::Ok && before > slot.length) {
        status = Journal(
            Piece{pos + kCompactHeaderSize + slot.length, true, before - slot.length, {}}, error);
    }
    return status;
}

Status RecordFile::CompactRelease(RecordPos pos, std::uint32_t& capacity, int& error) {
    CompactSlot slot;
    Status status = ReadCompact(pos, slot, nullptr, error);
    if (status == Status::Damaged) {
        // A record that cannot be read can still be given up: its slot's size is known.
        std::array<std::uint8_t, kCompactHeaderSize> header{};
        status = ReadBytes(pos, header, error) == Status::Ok && ParseCompactHeader(header, slot) &&
                         CompactSlotSize(slot.capacity) <= header_.endOfData - pos
                     ? Status::Ok
                     : Status::Damaged;
        slot.length = std::min(slot.capacity, slot.length);
    }
    if (status != Status::Ok) {
        return status;
    }
    Piece freed{pos, false, kCompactHeaderSize, std::vector<std::uint8_t>(kCompactHeaderSize)};
    EncodeCompactHeader(pos, CompactSlot{false, 0, slot.capacity, 0, 0}, {},
                        std::span(freed.bytes).first<kCompactHeaderSize>());
    status = MarkDirty(error);
    if (status == Status::Ok) {
        status = Journal(std::move(freed), error);
    }
    if (status == Status::Ok && slot.capacity > 0) {
        status = Journal(Piece{pos + kCompactHeaderSize, true, slot.capacity, {}}, error);
    }
    if (status == Status::Ok) {
        capacity = slot.capacity;
    }
    return status;
}

Status RecordFile::Journal(Piece piece, int& error) {
    const std::uint64_t size = JournalEntrySize(piece.zeros, piece.length);
    if (size > kJournalSize) {
        return JournalAlone(piece, error);
    }
    if (journalUsed_ + size > kJournalSize) {
        if (const Status status = Flush(error); status != Status::Ok) {
            return status;
        }
    }
    if (journalUsed_ == 0) {
        journalNumber_ = NewIdentity();
    }
    std::vector<std::uint8_t> entry;
    const std::uint64_t at = kJournalAt + journalUsed_;
    EncodeJournalEntry(journalNumber_, static_cast<std::uint32_t>(pieces_.size()), at,
                       JournalEntry{piece.target, piece.zeros, piece.length, piece.bytes}, entry);
    const Status status = WriteAt(handle_.Get(), entry, at, error);
    if (status != Status::Ok) {
        return status;
    }
    journalUsed_ += size;
    pieces_.push_back(std::move(piece));
    return Status::Ok;
}

Status RecordFile::JournalAlone(const Piece& piece, int& error) {
    // Just past the end of data, where nothing else is once the journal is applied.
    Status status = Flush(error);
    if (status == Status::Ok) {
        status = DropTail(error);
    }
    if (status != Status::Ok) {
        return status;
    }
    const std::uint64_t at = header_.endOfData;
    std::vector<std::uint8_t> entry;
    EncodeJournalEntry(NewIdentity(), 0, at,
                       JournalEntry{piece.target, piece.zeros, piece.length, piece.bytes}, entry);
    status = WriteAt(handle_.Get(), entry, at, error);
    if (status == Status::Ok) {
        fileSize_ = std::max(fileSize_, at + entry.size());
        status = SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok) {
        status = ApplyPiece(piece, error);
    }
    if (status == Status::Ok) {
        status = SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok) {
        // Gone with the next sync, which comes before any later change is applied.
        status = WriteZerosAt(handle_.Get(), at, kJournalEntryHeaderSize, error);
    }
    return status == Status::Ok ? DropTail(error) : status;
}

Status RecordFile::ApplyPiece(const Piece& piece, int& error) {
    return piece.zeros ? WriteZerosAt(handle_.Get(), piece.target, piece.length, error)
                       : WriteAt(handle_.Get(), piece.bytes, piece.target, error);
}

Status RecordFile::CompactFlush(int& error) {
    if (pieces_.empty() && !headerPending_) {
        return Status::Ok;
    }
    // The journal and the new slots on disk before anything is changed in place.
    Status status = SyncData(handle_.Get(), error);
    for (const Piece& piece : pieces_) {
        if (status == Status::Ok) {
            status = ApplyPiece(piece, error);
        }
    }
    if (status == Status::Ok) {
        status = headerPending_ ? WriteHeader(header_, error) : SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok && journalUsed_ > 0) {
        // Cleared without a sync of its own: the next change syncs before it applies anything,
        // and a journal applied twice changes nothing.
        status = WriteZerosAt(handle_.Get(), kJournalAt, journalUsed_, error);
    }
    if (status == Status::Ok) {
        pieces_.clear();
        journalUsed_ = 0;
        headerPending_ = false;
    }
    return status;
}

Status RecordFile::RecoverJournal(bool apply, int& error) {
    pieces_.clear();
    journalUsed_ = 0;
    // The entries of the region, then one just past the end of data.
    const auto take = [&](std::uint64_t at, std::uint64_t limit, std::uint64_t& journal,
                          std::uint32_t sequence, std::uint64_t& used) {
        if (limit <= at || limit - at < kJournalEntryHeaderSize) {
            return false;
        }
        std::vector<std::uint8_t> head(kJournalEntryHeaderSize);
        int ignored = 0;
        if (ReadAt(handle_.Get(), head, at, ignored) != Status::Ok) {
            return false;
        }
        const std::uint64_t length = GetU32(head.data() + 12) & 0x7FFFFFFFU;
        const bool zeros = (GetU32(head.data() + 12) & 0x80000000U) != 0;
        const std::uint64_t size = JournalEntrySize(zeros, length);
        if (size > limit - at) {
            return false;
        }
        std::vector<std::uint8_t> whole(size);
        JournalEntry entry;
        if (ReadAt(handle_.Get(), whole, at, ignored) != Status::Ok ||
            !DecodeJournalEntry(whole, at, journal, sequence, entry) ||
            entry.target < kCompactSlotsAt || entry.target > fileSize_ ||
            entry.length > fileSize_ - entry.target) {
            return false;
        }
        pieces_.push_back(Piece{entry.target, entry.zeros, entry.length,
                                std::vector<std::uint8_t>(entry.bytes.begin(), entry.bytes.end())});
        used = size;
        return true;
    };
    std::uint64_t journal = 0;
    std::uint64_t used = 0;
    const std::uint64_t regionEnd = std::min(fileSize_, kJournalAt + kJournalSize);
    while (take(kJournalAt + journalUsed_, regionEnd, journal,
                static_cast<std::uint32_t>(pieces_.size()), used)) {
        journalUsed_ += used;
    }
    std::uint64_t alone = 0;
    const bool tail = take(header_.endOfData, fileSize_, alone, 0, used);
    if (!apply || pieces_.empty()) {
        return Status::Ok;
    }
    Status status = Status::Ok;
    for (const Piece& piece : pieces_) {
        if (status == Status::Ok) {
            status = ApplyPiece(piece, error);
        }
    }
    if (status == Status::Ok) {
        status = SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok && journalUsed_ > 0) {
        status = WriteZerosAt(handle_.Get(), kJournalAt, journalUsed_, error);
    }
    if (status == Status::Ok && tail) {
        status = WriteZerosAt(handle_.Get(), header_.endOfData, kJournalEntryHeaderSize, error);
    }
    if (status == Status::Ok) {
        status = SyncData(handle_.Get(), error);
    }
    pieces_.clear();
    journalUsed_ = 0;
    return status;
}

}  // namespace isam
