/*
 * Decodes one slot at a time from a sliding window over the data and reports it as a SlotView,
 * whose size tells the caller where the following slot begins. At picks the layout by version, and
 * both layouts fetch their bytes through Get. Since Get may reload the window, spans from an
 * earlier call, including those inside a SlotView, must not be used after a later one. Next
 * recovers from damage by calling At at successive boundaries.
 */
#include "src/store/isam/SlotReader.h"

#include <algorithm>

namespace isam {

SlotReader::SlotReader(std::uint32_t version, Read read, std::uint64_t end)
    : version_(version), read_(std::move(read)), end_(end) {}

// Callers must keep offset + length within end_: the window is cut at end_, and the subtraction
// would wrap for an offset beyond it.
Status SlotReader::Get(std::uint64_t offset, std::uint64_t length,
                       std::span<const std::uint8_t>& out, int& error) {
    // A request that is only partly inside the window reloads it from `offset`. With a window of
    // 1048576 bytes from 0, 32 bytes at 1048570 would end at 1048602, so the window then starts at
    // 1048570.
    if (offset < start_ || offset + length > start_ + window_.size()) {
        constexpr std::uint64_t kWindow = 1U << 20;
        const std::uint64_t size = std::min(std::max(length, kWindow), end_ - offset);
        window_.resize(static_cast<std::size_t>(size));
        start_ = offset;
        const Status status = read_(offset, window_, error);
        if (status != Status::Ok) {
            // An empty window makes the next request read again instead of serving bytes that
            // never arrived.
            window_.clear();
            return status;
        }
    }
    out = std::span(window_).subspan(static_cast<std::size_t>(offset - start_),
                                     static_cast<std::size_t>(length));
    return Status::Ok;
}

Status SlotReader::At(std::uint64_t pos, SlotView& slot, int& error) {
    slot = SlotView{};
    return version_ == kCopyVersion ? CopyAt(pos, slot, error) : CompactAt(pos, slot, error);
}

Status SlotReader::CopyAt(std::uint64_t pos, SlotView& slot, int& error) {
    if (pos > end_ || end_ - pos < kSlotHeaderSize) {
        return Status::Damaged;
    }
    std::span<const std::uint8_t> bytes;
    Status status = Get(pos, kSlotHeaderSize, bytes, error);
    if (status != Status::Ok) {
        return status;
    }
    if (!DecodeSlotHeader(pos, bytes.first<kSlotHeaderSize>(), slot.header) ||
        SlotSize(slot.header.capacity) > end_ - pos) {
        return Status::Damaged;
    }
    // The header is already decoded into `slot`, since this call may reload the window and leave
    // `bytes` dangling.
    status = Get(pos + kSlotHeaderSize, BodySize(slot.header.capacity), slot.body, error);
    if (status != Status::Ok) {
        return status;
    }
    slot.size = SlotSize(slot.header.capacity);
    slot.capacity = slot.header.capacity;
    slot.free = slot.header.tag == kFreeTag;
    if (!slot.free) {
        CopyView copy;
        slot.liveCopy = LiveCopy(pos, slot.header, slot.body, copy, slot.otherCopy);
        // A live slot without a whole copy keeps its place but holds no record.
        slot.live = slot.liveCopy >= 0;
        slot.stamp = copy.stamp;
        slot.record = copy.bytes;
    }
    return Status::Ok;
}

Status SlotReader::CompactAt(std::uint64_t pos, SlotView& slot, int& error) {
    if (pos > end_ || end_ - pos < kCompactHeaderSize) {
        return Status::Damaged;
    }
    std::span<const std::uint8_t> header;
    Status status = Get(pos, kCompactHeaderSize, header, error);
    if (status != Status::Ok) {
        return status;
    }
    CompactSlot fields;
    if (!ParseCompactHeader(header.first<kCompactHeaderSize>(), fields) ||
        CompactSlotSize(fields.capacity) > end_ - pos) {
        return Status::Damaged;
    }
    std::span<const std::uint8_t> whole;
    // Header and record are fetched again as one run, because the check needs both and the first
    // span may not outlive this call. Unused capacity after the record is not covered by the
    // check.
    status = Get(pos, kCompactHeaderSize + fields.length, whole, error);
    if (status != Status::Ok) {
        return status;
    }
    const auto record = whole.subspan(kCompactHeaderSize);
    if (!CompactCheckHolds(pos, whole.first<kCompactHeaderSize>(), record)) {
        return Status::Damaged;
    }
    slot.size = CompactSlotSize(fields.capacity);
    slot.capacity = fields.capacity;
    slot.live = fields.live;
    slot.free = !fields.live;
    slot.stamp = fields.stamp;
    slot.record = record;
    return Status::Ok;
}

// `from` must itself be a slot boundary, as the search only adds whole steps. Damaged alone
// continues it; a read error ends it and is returned.
Status SlotReader::Next(std::uint64_t from, std::uint64_t& next, int& error) {
    const std::uint64_t step = SlotAlignment(version_);
    for (next = from; next < end_; next += step) {
        SlotView slot;
        const Status status = At(next, slot, error);
        if (status != Status::Damaged) {
            return status;
        }
    }
    // The last step can overshoot: with a step of 16 and end_ at 100, 96 is followed by 112.
    // WalkSlots compares the result with the end to recognise damage that reaches it.
    next = end_;
    return Status::Ok;
}

}  // namespace isam
