/*
 * Turns the 64-byte file header, slot headers and two-copy slot bodies into little-endian bytes
 * and back, each guarded by a checksum. Encoders fill a buffer the caller supplies, and decoders
 * return false for a bad block; none of them touch a file. A slot is read in two steps:
 * DecodeSlotHeader yields room and capacity, then LiveCopy uses them to cut the body into two
 * copies and pick one. Slot and copy checks also cover the slot's position, so a block found at
 * the wrong offset fails its check.
 */
#include "src/store/isam/DataFormat.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/Checksum.h"
#include "src/store/isam/CompactFormat.h"

namespace isam {

namespace {

constexpr std::uint32_t kDirtyFlag = 1;

// Chains two checksums: the one over position, stamp and length feeds the one over the bytes, so
// the same bytes under another stamp or in another slot do not match.
std::uint64_t CopyCheck(std::uint64_t pos, std::uint64_t stamp,
                        std::span<const std::uint8_t> bytes) {
    std::uint8_t head[20];
    PutU64(head, pos);
    PutU64(head + 8, stamp);
    PutU32(head + 16, static_cast<std::uint32_t>(bytes.size()));
    return Checksum(bytes, Checksum(head, 0));
}

}  // namespace

std::uint64_t SlotsStart(std::uint32_t version) {
    return version == kCopyVersion ? kDataHeaderSize : kCompactSlotsAt;
}

std::uint64_t NewIdentity() {
    std::uint64_t identity = 0;
    // GRND_NONBLOCK makes the call fail rather than wait when the random pool is not ready yet; a
    // failed and a short result both take the fallback.
    if (::getrandom(&identity, sizeof identity, GRND_NONBLOCK) != sizeof identity) {
        // Only a store copied from another one could share it: time and process will do.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        identity = Checksum(std::span(reinterpret_cast<const std::uint8_t*>(&now), sizeof now),
                            static_cast<std::uint64_t>(::getpid()));
    }
    // Zero stands for a store without an identity, so a drawn 0 becomes 1.
    return identity == 0 ? 1 : identity;
}

void EncodeDataHeader(const DataHeader& header, std::span<std::uint8_t, kDataHeaderSize> out) {
    std::fill(out.begin(), out.end(), 0);
    std::memcpy(out.data(), kDataMagic, sizeof kDataMagic);
    PutU32(out.data() + 8, header.version);
    PutU32(out.data() + 12, header.dirty ? kDirtyFlag : 0);
    PutU64(out.data() + 16, header.generation);
    PutU64(out.data() + 24, header.endOfData);
    PutU64(out.data() + 32, header.nextStamp);
    PutU64(out.data() + 40, header.identity);
    PutU64(out.data() + 48, header.journalAt);
    // Comes last because it covers the 56 bytes filled in above.
    PutU64(out.data() + 56, Checksum(out.first(56), 0));
}

bool DecodeDataHeader(std::span<const std::uint8_t, kDataHeaderSize> in, DataHeader& header) {
    const std::uint32_t version = GetU32(in.data() + 8);
    if (std::memcmp(in.data(), kDataMagic, sizeof kDataMagic) != 0 ||
        (version != kCopyVersion && version != kCompactVersion) ||
        GetU64(in.data() + 56) != Checksum(in.first(56), 0)) {
        return false;
    }
    header.version = version;
    const std::uint32_t flags = GetU32(in.data() + 12);
    header.dirty = (flags & kDirtyFlag) != 0;
    header.generation = GetU64(in.data() + 16);
    header.endOfData = GetU64(in.data() + 24);
    header.nextStamp = GetU64(in.data() + 32);
    header.identity = GetU64(in.data() + 40);
    header.journalAt = GetU64(in.data() + 48);
    // The fields are already stored, so a false from here leaves header holding the rejected
    // values. In version 1 the end of data must be at least 64 and a multiple of 16: 80 passes, 72
    // does not. A next stamp of 0 is refused because stamp 0 marks an empty copy.
    return (flags & ~kDirtyFlag) == 0 && header.endOfData >= SlotsStart(header.version) &&
           header.endOfData % SlotAlignment(header.version) == 0 && header.nextStamp != 0 &&
           (header.journalAt == 0 || header.journalAt >= header.endOfData);
}

void EncodeSlotHeader(std::uint64_t pos, const SlotHeader& header,
                      std::span<std::uint8_t, kSlotHeaderSize> out) {
    PutU32(out.data(), header.tag);
    PutU32(out.data() + 4, header.room);
    PutU32(out.data() + 8, header.capacity);
    // Only the low 32 bits of the checksum are kept, here and in a copy's header; the decoders
    // narrow theirs the same way before comparing.
    PutU32(out.data() + 12, static_cast<std::uint32_t>(Checksum(out.first(12), pos)));
}

bool DecodeSlotHeader(std::uint64_t pos, std::span<const std::uint8_t, kSlotHeaderSize> in,
                      SlotHeader& header) {
    if (GetU32(in.data() + 12) != static_cast<std::uint32_t>(Checksum(in.first(12), pos))) {
        return false;
    }
    header.tag = GetU32(in.data());
    header.room = GetU32(in.data() + 4);
    header.capacity = GetU32(in.data() + 8);
    return (header.tag == kLiveTag || header.tag == kFreeTag) && header.room <= header.capacity &&
           header.capacity <= kMaxRecordLength;
}

void EncodeCopy(std::uint64_t pos, std::uint64_t stamp, std::span<const std::uint8_t> bytes,
                std::span<std::uint8_t> out) {
    // Clearing the whole span first gives the zero padding after the bytes. The span must hold at
    // least the copy header plus the bytes, as nothing here checks it.
    std::fill(out.begin(), out.end(), 0);
    PutU64(out.data(), stamp);
    PutU32(out.data() + 8, static_cast<std::uint32_t>(bytes.size()));
    PutU32(out.data() + 12, static_cast<std::uint32_t>(CopyCheck(pos, stamp, bytes)));
    std::copy(bytes.begin(), bytes.end(), out.begin() + kCopyHeaderSize);
}

bool DecodeCopy(std::uint64_t pos, std::uint32_t room, std::span<const std::uint8_t> in,
                CopyView& copy) {
    if (in.size() < kCopyHeaderSize) {
        return false;
    }
    const std::uint64_t stamp = GetU64(in.data());
    const std::uint32_t length = GetU32(in.data() + 8);
    // The size test above keeps the subtraction from wrapping. With capacity 20 a copy takes 16 +
    // 32 = 48 bytes; if room is 18, a length of 19 is refused although the padded area could hold
    // it.
    if (stamp == 0 || length > room || length > in.size() - kCopyHeaderSize) {
        return false;
    }
    const auto bytes = in.subspan(kCopyHeaderSize, length);
    if (GetU32(in.data() + 12) != static_cast<std::uint32_t>(CopyCheck(pos, stamp, bytes))) {
        return false;
    }
    copy.stamp = stamp;
    // This is a view into the input, not a copy, so the caller's buffer must outlive it.
    copy.bytes = bytes;
    return true;
}

int LiveCopy(std::uint64_t pos, const SlotHeader& header, std::span<const std::uint8_t> body,
             CopyView& copy, bool& other) {
    other = false;
    const std::uint64_t size = CopySize(header.capacity);
    // Capacity 20 needs a body of 96 bytes; a shorter one counts as having no live copy, and copy
    // is left as it was.
    if (body.size() < 2 * size) {
        return -1;
    }
    CopyView copies[2];
    const bool whole[2] = {DecodeCopy(pos, header.room, body.subspan(0, size), copies[0]),
                           DecodeCopy(pos, header.room, body.subspan(size, size), copies[1])};
    int live = -1;
    if (whole[0] && whole[1]) {
        // Stamps 7 and 9 select copy 1; equal stamps select copy 0.
        live = copies[1].stamp > copies[0].stamp ? 1 : 0;
        other = true;
    } else if (whole[0]) {
        live = 0;
    } else if (whole[1]) {
        live = 1;
    }
    if (live >= 0) {
        copy = copies[live];
    }
    return live;
}

}  // namespace isam
