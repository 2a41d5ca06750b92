// Record operations on the slots of the copy layout of P.dat. A new slot is written whole past
// the end of data; every other change is staged for the journal that Flush commits
// (RecordCommit.cpp), so a slot changes on disk only as part of a whole change.
#include <array>

#include "src/store/isam/RecordFile.h"

namespace isam {

// The bound pos > header_.endOfData is tested before the subtraction because the unsigned
// difference would otherwise wrap to a huge number and let the position through. A position where
// no header decodes gives BadPosition; a header that decodes but whose slot runs past the end of
// data gives Damaged.
Status RecordFile::ReadSlotHeader(RecordPos pos, SlotHeader& header, int& error) const {
    if (pos < kDataHeaderSize || pos % 16 != 0 || pos > header_.endOfData ||
        header_.endOfData - pos < kSlotHeaderSize) {
        return Status::BadPosition;
    }
    std::array<std::uint8_t, kSlotHeaderSize> bytes{};
    const Status status = ReadBytes(pos, bytes, error);
    if (status != Status::Ok) {
        return status;
    }
    if (!DecodeSlotHeader(pos, bytes, header)) {
        return Status::BadPosition;
    }
    // The capacity comes from disk. Bounding it here is what lets ReadSlot size its buffer and
    // read the body from it without passing the end of data.
    if (SlotSize(header.capacity) > header_.endOfData - pos) {
        return Status::Damaged;
    }
    return Status::Ok;
}

Status RecordFile::ReadSlot(RecordPos pos, SlotHeader& header, std::vector<std::uint8_t>& body,
                            int& error) const {
    Status status = ReadSlotHeader(pos, header, error);
    if (status != Status::Ok) {
        return status;
    }
    // A free slot is a wrong position for these callers, not damage. CopyRelease makes the same
    // test itself, as it needs only the header.
    if (header.tag != kLiveTag) {
        return Status::BadPosition;
    }
    body.resize(BodySize(header.capacity));
    return ReadBytes(pos + kSlotHeaderSize, body, error);
}

Status RecordFile::CopyRead(RecordPos pos, std::vector<std::uint8_t>& bytes, int& error) const {
    SlotHeader header;
    std::vector<std::uint8_t> body;
    const Status status = ReadSlot(pos, header, body, error);
    if (status != Status::Ok) {
        return status;
    }
    CopyView copy;
    bool other = false;
    if (LiveCopy(pos, header, body, copy, other) < 0) {
        return Status::Damaged;
    }
    bytes.assign(copy.bytes.begin(), copy.bytes.end());
    return Status::Ok;
}

void RecordFile::StageSlotHeader(RecordPos pos, const SlotHeader& header) {
    std::vector<std::uint8_t> bytes(kSlotHeaderSize);
    EncodeSlotHeader(pos, header, std::span(bytes).first<kSlotHeaderSize>());
    StageBytes(pos, std::move(bytes));
}

// The record starts as `length` zero bytes in the first copy, and the second half of the body
// stays zero. Room and capacity both equal `length`. Header and copy are encoded for the position
// `at`, so the slot is valid only if it lands exactly at the current end of data.
Status RecordFile::CopyAppend(std::uint32_t length, std::uint64_t stamp, RecordPos& pos,
                              int& error) {
    const RecordPos at = header_.endOfData;
    const SlotHeader slot{kLiveTag, length, length};
    std::vector<std::uint8_t> bytes(SlotSize(length), 0);
    EncodeSlotHeader(at, slot, std::span(bytes).first<kSlotHeaderSize>());
    const std::vector<std::uint8_t> zeros(length, 0);
    EncodeCopy(at, stamp, zeros, std::span(bytes).subspan(kSlotHeaderSize, CopySize(length)));
    return AppendSlot(bytes, pos, error);
}

// Turns a free slot into a live one holding `length` zero bytes. The slot keeps its capacity while
// its room becomes `length`: a 40-byte record put in a slot of capacity 64 has room 40, so a later
// CopyRewrite with 41 bytes gets NoRoom.
Status RecordFile::CopyReuse(const KeyIndex::FreeSlot& free, std::uint32_t length,
                             std::uint64_t stamp, int& error) {
    SlotHeader slot;
    Status status = ReadSlotHeader(free.pos, slot, error);
    if (status != Status::Ok) {
        return status;
    }
    // The caller's free entry is checked against the header on disk, so a stale entry is refused
    // before anything is staged.
    if (slot.tag != kFreeTag || slot.capacity != free.capacity || length > slot.capacity) {
        return Status::BadPosition;
    }
    // As in CopyRewrite and CopyRelease, this follows the last check and precedes the first staged
    // byte, so a refusal or a failure here leaves nothing staged.
    status = MarkDirty(error);
    if (status != Status::Ok) {
        return status;
    }
    std::vector<std::uint8_t> body(BodySize(slot.capacity), 0);
    const std::vector<std::uint8_t> zeros(length, 0);
    EncodeCopy(free.pos, stamp, zeros, std::span(body).first(CopySize(slot.capacity)));
    StageBytes(free.pos + kSlotHeaderSize, std::move(body));
    StageSlotHeader(free.pos, SlotHeader{kLiveTag, length, slot.capacity});
    return Status::Ok;
}

Status RecordFile::CopyRewrite(RecordPos pos, std::span<const std::uint8_t> bytes,
                               std::uint64_t stamp, int& error) {
    SlotHeader slot;
    std::vector<std::uint8_t> body;
    Status status = ReadSlot(pos, slot, body, error);
    if (status != Status::Ok) {
        return status;
    }
    CopyView copy;
    bool other = false;
    const int live = LiveCopy(pos, slot, body, copy, other);
    if (live < 0) {
        return Status::Damaged;
    }
    // The limit is the room given when the slot was taken, not its capacity, which may be larger
    // after a reuse.
    if (bytes.size() > slot.room) {
        return Status::NoRoom;
    }
    status = MarkDirty(error);
    if (status != Status::Ok) {
        return status;
    }
    // The new copy goes into the unused half (higher stamp) and the old one is zeroed, so no old
    // bytes stay on disk; readers of the layout find one whole copy.
    const int next = 1 - live;
    const std::uint64_t copySize = CopySize(slot.capacity);
    // The buffer spans the whole half, so a record shorter than the capacity is followed by zeros
    // instead of whatever that half held before.
    std::vector<std::uint8_t> fresh(copySize, 0);
    EncodeCopy(pos, stamp, bytes, fresh);
    const std::uint64_t bodyAt = pos + kSlotHeaderSize;
    StageBytes(bodyAt + CopyOffset(next, slot.capacity), std::move(fresh));
    StageZeros(bodyAt + CopyOffset(live, slot.capacity), copySize);
    return Status::Ok;
}

// Only the header is read, so a live slot can be released even when neither of its copies is
// whole. `capacity` is set on success alone.
Status RecordFile::CopyRelease(RecordPos pos, std::uint32_t& capacity, int& error) {
    SlotHeader slot;
    Status status = ReadSlotHeader(pos, slot, error);
    if (status != Status::Ok) {
        return status;
    }
    if (slot.tag != kLiveTag) {
        return Status::BadPosition;
    }
    status = MarkDirty(error);
    if (status != Status::Ok) {
        return status;
    }
    // The free header keeps the capacity: a walk needs it to step over the slot, and CopyReuse
    // compares it with the free entry.
    StageSlotHeader(pos, SlotHeader{kFreeTag, 0, slot.capacity});
    StageZeros(pos + kSlotHeaderSize, BodySize(slot.capacity));
    capacity = slot.capacity;
    return Status::Ok;
}

}  // namespace isam
