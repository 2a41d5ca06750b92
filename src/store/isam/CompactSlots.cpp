// Record operations on the slots of the compact layout of P.dat (CompactFormat.h). A new slot is
// written whole past the end of data; every other change is staged, for reads and for the
// journal that Flush commits (RecordCommit.cpp).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/RecordFile.h"

namespace isam {

// Gives BadPosition where no live slot can start, and Damaged where one starts but its size or
// check is wrong; `slot` is filled by then, which CompactRelease builds on. With `bytes` null the
// record still goes into scratch, because the check needs it.
Status RecordFile::ReadCompact(RecordPos pos, CompactSlot& slot, std::vector<std::uint8_t>* bytes,
                               int& error) const {
    // The position is compared with the end of data before the subtraction, which would otherwise
    // wrap.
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
    // This also bounds the resize below, since a parsed length is at most the capacity.
    if (CompactSlotSize(slot.capacity) > header_.endOfData - pos) {
        return Status::Damaged;
    }
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t>& record = bytes != nullptr ? *bytes : scratch;
    record.resize(slot.length);
    // A full first read holds 64 - 16 = 48 bytes of the record; a longer record is read again from
    // its start.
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

// Appends a slot whose record is `length` zero bytes, under a check that holds over them;
// CompactRewrite can put the real bytes in later. A length of 10 gives a capacity of 12 and a slot
// of 28 bytes.
Status RecordFile::CompactAppend(std::uint32_t length, std::uint64_t stamp, RecordPos& pos,
                                 int& error) {
    // The check covers the position, so AppendSlot has to place the slot at this very offset.
    const RecordPos at = header_.endOfData;
    const CompactSlot slot{true, length, RoundUp4(length), length, stamp};
    std::vector<std::uint8_t> bytes(CompactSlotSize(slot.capacity), 0);
    EncodeCompactHeader(at, slot, std::span(bytes).subspan(kCompactHeaderSize, length),
                        std::span(bytes).first<kCompactHeaderSize>());
    return AppendSlot(bytes, pos, error);
}

// Turns a free slot into a live one whose record is zeros, and reports in `rest` what was split
// off. `rest` must be empty on entry, since any value it holds after the split test is staged as a
// free slot.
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
    // The file decides, not the caller's entry: the slot must be free, of the stated capacity and
    // with its check intact before anything replaces it.
    if (!ParseCompactHeader(header, slot) || slot.live || slot.capacity != free.capacity ||
        !CompactCheckHolds(free.pos, header, {}) || RoundUp4(length) > slot.capacity) {
        return Status::BadPosition;
    }
    // The record takes what it needs; a large rest stays a free slot of its own.
    CompactSlot taken{true, length, slot.capacity, length, stamp};
    // With capacity 100 and length 30 the record takes 32 and leaves 68, which is at least 16 +
    // 32, so the rest starts 48 bytes on with a capacity of 100 - 48 = 52. A smaller remainder is
    // at most 44 bytes and becomes up to 11 units of slack, which the header can hold.
    if (slot.capacity - RoundUp4(length) >= kCompactHeaderSize + kSmallestSplit) {
        taken.capacity = RoundUp4(length);
        const RecordPos restAt = free.pos + CompactSlotSize(taken.capacity);
        rest = KeyIndex::FreeSlot{
            restAt, static_cast<std::uint32_t>(slot.capacity - CompactSlotSize(taken.capacity))};
    }
    status = MarkDirty(error);
    if (status != Status::Ok) {
        // Nothing was staged, so no split may be reported.
        rest.reset();
        return status;
    }
    // The check is computed over the same zeros that are staged as the body.
    const std::vector<std::uint8_t> zeros(length, 0);
    std::vector<std::uint8_t> live(kCompactHeaderSize);
    EncodeCompactHeader(free.pos, taken, zeros, std::span(live).first<kCompactHeaderSize>());
    StageBytes(free.pos, std::move(live));
    StageZeros(free.pos + kCompactHeaderSize, taken.capacity);
    if (rest) {
        std::vector<std::uint8_t> split(kCompactHeaderSize);
        EncodeCompactHeader(rest->pos, CompactSlot{false, 0, rest->capacity, 0, 0}, {},
                            std::span(split).first<kCompactHeaderSize>());
        StageBytes(rest->pos, std::move(split));
    }
    return Status::Ok;
}

// The old record must pass ReadCompact first, so a damaged one cannot be rewritten. Room and
// capacity stay as they were; the length, stamp and check change.
Status RecordFile::CompactRewrite(RecordPos pos, std::span<const std::uint8_t> bytes,
                                  std::uint64_t stamp, int& error) {
    CompactSlot slot;
    Status status = ReadCompact(pos, slot, nullptr, error);
    if (status != Status::Ok) {
        return status;
    }
    // The limit is the room, not the capacity: a room of 10 refuses 11 bytes even when slack
    // follows.
    if (bytes.size() > slot.room) {
        return Status::NoRoom;
    }
    // Comes before any staging, so that a failure leaves the slot as it was.
    status = MarkDirty(error);
    if (status != Status::Ok) {
        return status;
    }
    // Kept before the length is overwritten: going from 30 bytes to 12 leaves 18 to clear.
    const std::uint32_t before = slot.length;
    slot.length = static_cast<std::uint32_t>(bytes.size());
    slot.stamp = stamp;
    std::vector<std::uint8_t> piece(kCompactHeaderSize + bytes.size());
    EncodeCompactHeader(pos, slot, bytes, std::span(piece).first<kCompactHeaderSize>());
    std::copy(bytes.begin(), bytes.end(), piece.begin() + kCompactHeaderSize);
    StageBytes(pos, std::move(piece));
    // No old bytes stay behind a shorter record.
    if (before > slot.length) {
        StageZeros(pos + kCompactHeaderSize + slot.length, before - slot.length);
    }
    return Status::Ok;
}

// Stages the slot as free with its capacity unchanged and clears its whole body. Releasing the
// same slot twice gives BadPosition, because ReadCompact refuses a slot that is not live.
// `capacity` is set only on success.
Status RecordFile::CompactRelease(RecordPos pos, std::uint32_t& capacity, int& error) {
    CompactSlot slot;
    Status status = ReadCompact(pos, slot, nullptr, error);
    if (status == Status::Damaged) {
        // A record that cannot be read can still be given up: its slot's size is known.
        std::array<std::uint8_t, kCompactHeaderSize> header{};
        // The header is used here without its check, but the slot must still end within the data,
        // as that may be the very test that failed. ReadCompact has already checked the range of
        // `pos`, so the subtraction cannot wrap.
        status = ReadBytes(pos, header, error) == Status::Ok && ParseCompactHeader(header, slot) &&
                         CompactSlotSize(slot.capacity) <= header_.endOfData - pos
                     ? Status::Ok
                     : Status::Damaged;
        slot.length = std::min(slot.capacity, slot.length);
    }
    if (status != Status::Ok) {
        return status;
    }
    status = MarkDirty(error);
    if (status != Status::Ok) {
        return status;
    }
    std::vector<std::uint8_t> freed(kCompactHeaderSize);
    EncodeCompactHeader(pos, CompactSlot{false, 0, slot.capacity, 0, 0}, {},
                        std::span(freed).first<kCompactHeaderSize>());
    StageBytes(pos, std::move(freed));
    StageZeros(pos + kCompactHeaderSize, slot.capacity);
    capacity = slot.capacity;
    return Status::Ok;
}

}  // namespace isam
