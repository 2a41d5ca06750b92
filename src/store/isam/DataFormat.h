#pragma once
// Layout of P.dat. All numbers little-endian.
//
//   header (64 bytes): magic "BRVISAMD", version (1 or 2), flags (bit 0: dirty), generation,
//                      end of data, next stamp, identity (random, the same in P.idx; 0 in
//                      stores made before it existed), journal (the offset of a committed
//                      journal past the end of data, 0 when none), check of the 56 bytes before
//                      it
//
// A change (one call, or a batch of them) is committed whole or not at all: every write it makes
// in place waits in memory until the end, is then written as a journal that ends in a commit
// entry (CompactFormat.h), and is applied only once that journal is on disk. Version 2 keeps a
// journal that fits in its journal region, which its commit entry makes count; a larger one,
// and every journal of version 1, goes just past the end of data and counts once the header
// names it. New slots go past the end of data and count once the header's end of data (or the
// commit entry's) moves over them; whatever lies past the end of data otherwise is dropped.
//
// Version 2 (every new store): a journal region, then compact slots with one copy of each
// record; see CompactFormat.h.
//
// Version 1 (stores made before; still read and written): slots from offset 64 up to the end of
// data, each at a 16-byte boundary:
//     slot header (16): tag LIVE/FREE, room, capacity, check (binds the slot's position)
//     copy 0 and copy 1 (16 + capacity rounded up to 16 each):
//                       stamp (0: empty), length, check over position/stamp/length/bytes
//   A rewrite fills the copy not in use and then zeroes the other one; the live copy is the
//   valid one with the higher stamp.
//
// A record's position is the offset of its slot. Stamps count up across the store: when two
// records yield the same key after a crash, the one written last keeps it.

#include <cstdint>
#include <span>
#include <vector>

namespace isam {

inline constexpr std::uint8_t kDataMagic[8] = {'B', 'R', 'V', 'I', 'S', 'A', 'M', 'D'};
inline constexpr std::uint64_t kDataHeaderSize = 64;
inline constexpr std::uint64_t kSlotHeaderSize = 16;
inline constexpr std::uint64_t kCopyHeaderSize = 16;
inline constexpr std::uint32_t kCopyVersion = 1;     // two copies per slot
inline constexpr std::uint32_t kCompactVersion = 2;  // one copy, changes through a journal
// Larger records are refused (NoRoom); it bounds what any length read from disk can ask for.
inline constexpr std::uint32_t kMaxRecordLength = 16U << 20;

inline constexpr std::uint32_t kLiveTag = 0x4556494C;  // "LIVE"
inline constexpr std::uint32_t kFreeTag = 0x45455246;  // "FREE"

struct DataHeader {
    std::uint32_t version = kCompactVersion;
    bool dirty = false;
    std::uint64_t generation = 1;
    std::uint64_t endOfData = kDataHeaderSize;
    std::uint64_t nextStamp = 1;
    std::uint64_t identity = 0;
    std::uint64_t journalAt = 0;
};

// Where the slots of a data file of `version` begin, and the boundary each one starts at.
std::uint64_t SlotsStart(std::uint32_t version);
inline constexpr std::uint64_t SlotAlignment(std::uint32_t version) {
    return version == kCopyVersion ? 16 : 4;
}

// A random identity for a new store, never 0.
std::uint64_t NewIdentity();

void EncodeDataHeader(const DataHeader& header, std::span<std::uint8_t, kDataHeaderSize> out);
// False when the magic, version, check or end of data is wrong.
bool DecodeDataHeader(std::span<const std::uint8_t, kDataHeaderSize> in, DataHeader& header);

struct SlotHeader {
    std::uint32_t tag = kFreeTag;
    std::uint32_t room = 0;
    std::uint32_t capacity = 0;
};

inline constexpr std::uint64_t PaddedCapacity(std::uint32_t capacity) {
    return (static_cast<std::uint64_t>(capacity) + 15) & ~std::uint64_t{15};
}
inline constexpr std::uint64_t CopySize(std::uint32_t capacity) {
    return kCopyHeaderSize + PaddedCapacity(capacity);
}
// Offset of copy `index` from the start of the slot body (just past the slot header).
inline constexpr std::uint64_t CopyOffset(int index, std::uint32_t capacity) {
    return index == 0 ? 0 : CopySize(capacity);
}
inline constexpr std::uint64_t BodySize(std::uint32_t capacity) {
    return 2 * CopySize(capacity);
}
inline constexpr std::uint64_t SlotSize(std::uint32_t capacity) {
    return kSlotHeaderSize + BodySize(capacity);
}

void EncodeSlotHeader(std::uint64_t pos, const SlotHeader& header,
                      std::span<std::uint8_t, kSlotHeaderSize> out);
// False when the check, tag or sizes are wrong for a slot at `pos`.
bool DecodeSlotHeader(std::uint64_t pos, std::span<const std::uint8_t, kSlotHeaderSize> in,
                      SlotHeader& header);

// Writes one copy (header, bytes, zeros up to the padded capacity) into `out`, which holds
// CopySize(capacity) bytes.
void EncodeCopy(std::uint64_t pos, std::uint64_t stamp, std::span<const std::uint8_t> bytes,
                std::span<std::uint8_t> out);

struct CopyView {
    std::uint64_t stamp = 0;
    std::span<const std::uint8_t> bytes;
};
// The copy held in `in` (CopySize(room's slot capacity) bytes) when it is whole and no longer
// than `room`; false for an empty or torn copy.
bool DecodeCopy(std::uint64_t pos, std::uint32_t room, std::span<const std::uint8_t> in,
                CopyView& copy);

// Which copy of a slot body is live: 0 or 1, or -1 when neither is whole. `other` tells whether
// the other copy is also whole (left by a rewrite cut short).
int LiveCopy(std::uint64_t pos, const SlotHeader& header, std::span<const std::uint8_t> body,
             CopyView& copy, bool& other);

}  // namespace isam
