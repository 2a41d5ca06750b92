// Record operations on the slots of the copy layout of P.dat. Commit points are single writes of 16
// or 64 bytes at a 16-byte boundary (a slot header, the file header), which a kill cannot tear;
// everything else is written before the commit point that makes it count, and what a commit point
// or a zeroing must not overtake on the way to the disk is synced before it (now or at Flush).
#include <array>

#include "src/store/isam/RecordFile.h"

namespace isam {

Status RecordFile::ReadSlotHeader(RecordPos pos, SlotHeader& header, int& error) const {
    if (pos < kDataHeaderSize || pos % 16 != 0 || pos > header_.endOfData ||
        header_.endOfData - pos < kSlotHeaderSize) {
        return Status::BadPosition;
    }
    std::array<std::uint8_t, kSlotHeaderSize> bytes{};
    const Status status = ReadAt(handle_.Get(), bytes, pos, error);
    if (status != Status::Ok) {
        return status;
    }
    if (!DecodeSlotHeader(pos, bytes, header)) {
        return Status::BadPosition;
    }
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
    if (header.tag != kLiveTag) {
        return Status::BadPosition;
    }
    body.resize(BodySize(header.capacity));
    return ReadAt(handle_.Get(), body, pos + kSlotHeaderSize, error);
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

Status RecordFile::WriteSlotHeader(RecordPos pos, const SlotHeader& header, int& error) {
    std::array<std::uint8_t, kSlotHeaderSize> bytes{};
    EncodeSlotHeader(pos, header, bytes);
    return WriteAt(handle_.Get(), bytes, pos, error);
}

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

Status RecordFile::CopyReuse(const KeyIndex::FreeSlot& free, std::uint32_t length,
                             std::uint64_t stamp, int& error) {
    SlotHeader slot;
    Status status = FlushIfPending(free.pos, error);
    if (status == Status::Ok) {
        status = ReadSlotHeader(free.pos, slot, error);
    }
    if (status != Status::Ok) {
        return status;
    }
    if (slot.tag != kFreeTag || slot.capacity != free.capacity || length > slot.capacity) {
        return Status::BadPosition;
    }
    // The body first (the slot stays free if this is cut short), then the header.
    std::vector<std::uint8_t> body(BodySize(slot.capacity), 0);
    const std::vector<std::uint8_t> zeros(length, 0);
    EncodeCopy(free.pos, stamp, zeros, std::span(body).first(CopySize(slot.capacity)));
    status = MarkDirty(error);
    if (status == Status::Ok) {
        status = WriteAt(handle_.Get(), body, free.pos + kSlotHeaderSize, error);
    }
    if (status == Status::Ok) {
        status = SyncData(handle_.Get(), error);
    }
    if (status == Status::Ok) {
        status = WriteSlotHeader(free.pos, SlotHeader{kLiveTag, length, slot.capacity}, error);
    }
    return status;
}

Status RecordFile::CopyRewrite(RecordPos pos, std::span<const std::uint8_t> bytes,
                               std::uint64_t stamp, int& error) {
    SlotHeader slot;
    std::vector<std::uint8_t> body;
    Status status = FlushIfPending(pos, error);
    if (status == Status::Ok) {
        status = ReadSlot(pos, slot, body, error);
    }
    if (status != Status::Ok) {
        return status;
    }
    CopyView copy;
    bool other = false;
    const int live = LiveCopy(pos, slot, body, copy, other);
    if (live < 0) {
        return Status::Damaged;
    }
    if (bytes.size() > slot.room) {
        return Status::NoRoom;
    }
    // The new copy goes into the unused half and counts once whole (higher stamp); the old copy
    // is zeroed at Flush, once the new one is synced, so no old bytes stay on disk.
    const int next = 1 - live;
    const std::uint64_t copySize = CopySize(slot.capacity);
    std::vector<std::uint8_t> fresh(copySize, 0);
    EncodeCopy(pos, stamp, bytes, fresh);
    const std::uint64_t bodyAt = pos + kSlotHeaderSize;
    status = MarkDirty(error);
    if (status == Status::Ok) {
        status = WriteAt(handle_.Get(), fresh, bodyAt + CopyOffset(next, slot.capacity), error);
    }
    if (status == Status::Ok) {
        pendingZeros_.push_back({bodyAt + CopyOffset(live, slot.capacity), copySize});
        pendingSlots_.insert(pos);
    }
    return status;
}

Status RecordFile::CopyRelease(RecordPos pos, std::uint32_t& capacity, int& error) {
    SlotHeader slot;
    Status status = ReadSlotHeader(pos, slot, error);
    if (status != Status::Ok) {
        return status;
    }
    if (slot.tag != kLiveTag) {
        return Status::BadPosition;
    }
    // Freed first, so a slot without a whole copy always means damage; the body is zeroed at
    // Flush, and a crash before that leaves a free slot with old bytes, which the rebuild zeroes.
    status = MarkDirty(error);
    if (status == Status::Ok) {
        status = WriteSlotHeader(pos, SlotHeader{kFreeTag, 0, slot.capacity}, error);
    }
    if (status == Status::Ok) {
        pendingZeros_.push_back({pos + kSlotHeaderSize, BodySize(slot.capacity)});
        pendingSlots_.insert(pos);
        capacity = slot.capacity;
    }
    return status;
}

}  // namespace isam
