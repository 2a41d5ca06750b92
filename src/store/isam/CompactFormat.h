#pragma once
// Version 2 of P.dat (DataFormat.h has the header). All numbers little-endian.
//
//   journal region (16384 bytes from offset 64): the entries of the changes not yet applied,
//                      zeros when there are none
//   slots from offset 64 + 16384 up to the end of data, each at a 4-byte boundary:
//     header (16): word 0: room (bits 0-24), slack in 4-byte units (25-30), live (31); a free
//                          slot has its capacity in bits 0-24 and nothing else
//                  word 1: length (bits 0-24), bits 32-38 of the stamp (25-31)
//                  word 2: bits 0-31 of the stamp
//                  word 3: check over the position, words 0-2 and the record's bytes
//     body: capacity bytes (room rounded up to 4, plus the slack): the record, then zeros
//
// A slot is written whole at the end (past the end of data, which moves over it once the change
// is committed). Every other change (a rewrite, a release, a free slot taken or split) waits in
// memory, where the store reads through it, until the change or batch ends; it is then written
// as one entry of the journal (its target offset, and its bytes or a run of zeros), followed by
// a commit entry that holds the new end of data. The journal is synced, applied in place, and
// cleared once the header is on disk. A kill leaves either a journal without its commit entry
// (the change never happened: it is ignored) or a committed one, which the next open applies
// again. A journal too large for the region goes past the end of data, named by the header
// (DataFormat.h); the earlier layout's journals always do.
//
//   journal entry: journal number (8, random, the same in every entry of one journal), sequence
//                  (4, from 0), length (bits 0-30) and zeros flag (bit 31) (4), target offset
//                  (8), check over the entry and its offset in the file (4), zero (4); then the
//                  bytes (none for zeros), padded to 8
//   commit entry:  the same with the next sequence, length 0, the zeros flag, the new end of data
//                  as its target and "COMT" in place of the last zero (readers made before
//                  commit entries stop there, having read the whole journal)

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "src/store/isam/DataFormat.h"

namespace isam {

inline constexpr std::uint64_t kJournalAt = kDataHeaderSize;
inline constexpr std::uint64_t kJournalSize = 16384;
inline constexpr std::uint64_t kCompactSlotsAt = kJournalAt + kJournalSize;
inline constexpr std::uint64_t kCompactHeaderSize = 16;
// Room left in a slot beyond its record's rounded length (what the header can say). A free slot
// taken for a smaller record is split when the rest makes a slot of at least kSmallestSplit
// bytes; less is left to the record, so no free slot too small for any record is made.
inline constexpr std::uint32_t kMaxSlack = 63 * 4;
inline constexpr std::uint32_t kSmallestSplit = 32;
inline constexpr std::uint32_t kMaxCompactCapacity = (1U << 25) - 4;
inline constexpr std::uint64_t kJournalEntryHeaderSize = 32;

inline constexpr std::uint32_t RoundUp4(std::uint32_t length) {
    return (length + 3) & ~std::uint32_t{3};
}
inline constexpr std::uint64_t CompactSlotSize(std::uint32_t capacity) {
    return kCompactHeaderSize + capacity;
}

struct CompactSlot {
    bool live = false;
    std::uint32_t room = 0;      // live: the most bytes the record may hold
    std::uint32_t capacity = 0;  // bytes of the body
    std::uint32_t length = 0;    // live: bytes of the record
    std::uint64_t stamp = 0;     // live
};

// The header of a slot at `pos`: a live one holding `bytes` (slot.length of them), or a free
// one (`bytes` empty).
void EncodeCompactHeader(std::uint64_t pos, const CompactSlot& slot,
                         std::span<const std::uint8_t> bytes,
                         std::span<std::uint8_t, kCompactHeaderSize> out);
// The fields of a header, when they can be those of a slot (no check: that needs the bytes).
bool ParseCompactHeader(std::span<const std::uint8_t, kCompactHeaderSize> in, CompactSlot& slot);
// Whether the header's check holds over the record's `bytes` (slot.length of them).
bool CompactCheckHolds(std::uint64_t pos, std::span<const std::uint8_t, kCompactHeaderSize> in,
                       std::span<const std::uint8_t> bytes);

// The record of a slot at `pos` whose check fails because one bit of its header or record was
// flipped (`slot`: its header and at least its record's bytes): the record as it was written,
// when exactly one such bit makes the check hold; none otherwise.
std::optional<std::vector<std::uint8_t>> MendOneBit(std::uint64_t pos,
                                                    std::span<const std::uint8_t> slot);

struct JournalEntry {
    std::uint64_t target = 0;  // the commit entry: the end of data it commits
    bool zeros = false;
    std::uint64_t length = 0;
    std::span<const std::uint8_t> bytes;  // in the buffer decoded; empty for zeros
    bool commit = false;
};

inline constexpr std::uint64_t JournalEntrySize(bool zeros, std::uint64_t length) {
    return kJournalEntryHeaderSize + (zeros ? 0 : (length + 7) & ~std::uint64_t{7});
}

// Appends one entry (or the commit entry), to be written at file offset `at`.
void EncodeJournalEntry(std::uint64_t journal, std::uint32_t sequence, std::uint64_t at,
                        const JournalEntry& entry, std::vector<std::uint8_t>& out);
// The entry at the start of `in` (read from file offset `at`) when it is whole and belongs to
// `journal` at `sequence` (journal 0: whichever journal it is of, which is then set).
bool DecodeJournalEntry(std::span<const std::uint8_t> in, std::uint64_t at, std::uint64_t& journal,
                        std::uint32_t sequence, JournalEntry& entry);

}  // namespace isam
