/*
 * Turns slot headers and journal entries into bytes and back, working on buffers and leaving file
 * access to the callers. Each check is seeded with the file offset, so that intact bytes lying at
 * the wrong place are refused too. A slot is parsed first, which yields the record's length, and
 * checked once the record's bytes are at hand; a journal entry is decoded and checked in one step.
 * MendOneBit repeats the slot's parse and check over trial flips.
 */
#include "src/store/isam/CompactFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/Checksum.h"

namespace isam {

namespace {

constexpr std::uint32_t kLow25 = (1U << 25) - 1;
constexpr std::uint32_t kLive = 1U << 31;
constexpr std::uint32_t kZeros = 1U << 31;
constexpr std::uint32_t kCommitMark = 0x544D4F43;  // "COMT"

// The checksum of the header words seeds that of the record's bytes, which joins both in one
// value; its low 32 bits are kept.
std::uint32_t SlotCheck(std::uint64_t pos, std::span<const std::uint8_t> words,
                        std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(Checksum(bytes, Checksum(words, pos ^ 0x5A17C0DE)));
}

std::uint32_t EntryCheck(std::uint64_t at, bool commit, std::span<const std::uint8_t> head,
                         std::span<const std::uint8_t> bytes) {
    // The mark word lies outside the 24 checked bytes. A separate seed for commit entries ties the
    // mark to the check, so that an ordinary entry whose mark was altered into the commit mark is
    // refused.
    const std::uint64_t seed = at ^ (commit ? 0xC0317A17 : 0x10C0FFEE);
    return static_cast<std::uint32_t>(Checksum(bytes, Checksum(head, seed)));
}

}  // namespace

void EncodeCompactHeader(std::uint64_t pos, const CompactSlot& slot,
                         std::span<const std::uint8_t> bytes,
                         std::span<std::uint8_t, kCompactHeaderSize> out) {
    std::fill(out.begin(), out.end(), 0);
    if (slot.live) {
        // Room 10 in a capacity of 20 gives (20 - 12) / 4 = 2 units. The caller keeps the slack
        // within kMaxSlack, as 64 units would run into the live bit.
        const std::uint32_t slack = (slot.capacity - RoundUp4(slot.room)) / 4;
        PutU32(out.data(), slot.room | (slack << 25) | kLive);
        // The stamp has 39 bits here, seven of them above the length; higher bits are dropped.
        PutU32(out.data() + 4, slot.length | (static_cast<std::uint32_t>(slot.stamp >> 32) & 0x7F)
                                                 << 25);
        PutU32(out.data() + 8, static_cast<std::uint32_t>(slot.stamp));
    } else {
        PutU32(out.data(), slot.capacity);
    }
    PutU32(out.data() + 12, SlotCheck(pos, out.first(12), bytes));
}

bool ParseCompactHeader(std::span<const std::uint8_t, kCompactHeaderSize> in, CompactSlot& slot) {
    const std::uint32_t word0 = GetU32(in.data());
    const std::uint32_t word1 = GetU32(in.data() + 4);
    const std::uint32_t word2 = GetU32(in.data() + 8);
    slot = CompactSlot{};
    slot.live = (word0 & kLive) != 0;
    if (!slot.live) {
        slot.capacity = word0;
        return word0 <= kMaxCompactCapacity && word0 % 4 == 0 && word1 == 0 && word2 == 0;
    }
    slot.room = word0 & kLow25;
    // Reverses the encoding: room 10 with 2 units of slack gives 12 + 8 = 20.
    slot.capacity = RoundUp4(slot.room) + ((word0 >> 25) & 0x3F) * 4;
    slot.length = word1 & kLow25;
    slot.stamp = (static_cast<std::uint64_t>(word1 >> 25) << 32) | word2;
    return slot.room <= kMaxRecordLength && slot.length <= slot.room;
}

bool CompactCheckHolds(std::uint64_t pos, std::span<const std::uint8_t, kCompactHeaderSize> in,
                       std::span<const std::uint8_t> bytes) {
    return GetU32(in.data() + 12) == SlotCheck(pos, in.first(12), bytes);
}

std::optional<std::vector<std::uint8_t>> MendOneBit(std::uint64_t pos,
                                                    std::span<const std::uint8_t> slot) {
    // Names and short values are what it serves: a longer record is not worth the search.
    constexpr std::size_t kLongestMended = 1024;
    if (slot.size() < kCompactHeaderSize) {
        return std::nullopt;
    }
    slot = slot.first(std::min(slot.size(), kCompactHeaderSize + kLongestMended));
    std::vector<std::uint8_t> bytes(slot.begin(), slot.end());
    std::optional<std::vector<std::uint8_t>> found;
    int holding = 0;
    // The record that the header (as it stands now) says, when its check holds.
    const auto holds = [&](bool checkWordFlipped) {
        // Parsed afresh for each trial, because a flip in the length field changes which bytes
        // count as the record.
        CompactSlot fields;
        const auto header = std::span(bytes).first<kCompactHeaderSize>();
        if (!ParseCompactHeader(header, fields) || !fields.live ||
            fields.length > bytes.size() - kCompactHeaderSize) {
            return;
        }
        const auto record = std::span(bytes).subspan(kCompactHeaderSize, fields.length);
        const std::uint32_t check = SlotCheck(pos, header.first(12), record);
        const std::uint32_t stored = GetU32(header.data() + 12);
        if (checkWordFlipped ? std::popcount(check ^ stored) == 1 : check == stored) {
            ++holding;
            found.emplace(record.begin(), record.end());
        }
    };
    holds(true);
    // A flipped bit lies in the header's words or in the record its length names (a flip of the
    // length leaves the record's bytes as they were).
    CompactSlot fields;
    const bool parsed = ParseCompactHeader(std::span(bytes).first<kCompactHeaderSize>(), fields);
    // A length of 100 gives 8 * (16 + 100) = 928 bits, of which the 32 of the check word are
    // skipped. When the header does not parse, the flip must be in the header itself, so just its
    // bits are tried.
    const std::size_t bits =
        8 *
        (kCompactHeaderSize +
         (parsed ? std::min<std::size_t>(fields.length, bytes.size() - kCompactHeaderSize) : 0));
    // A second match ends the search, since nothing tells which of the two records was written.
    for (std::size_t bit = 0; bit < bits && holding < 2; ++bit) {
        // The check word itself was tried above.
        if (bit / 8 >= 12 && bit / 8 < kCompactHeaderSize) {
            continue;
        }
        const auto mask = static_cast<std::uint8_t>(1U << (bit % 8));
        bytes[bit / 8] ^= mask;
        holds(false);
        bytes[bit / 8] ^= mask;
    }
    if (holding != 1) {
        return std::nullopt;
    }
    return found;
}

// `at` is the entry's place in the file, not in `out`. A run of zeros must come with empty bytes,
// because they enter the check and decoding assumes none. Five bytes take 32 + 8 = 40, with the
// padding left zero by the resize.
void EncodeJournalEntry(std::uint64_t journal, std::uint32_t sequence, std::uint64_t at,
                        const JournalEntry& entry, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    out.resize(start + JournalEntrySize(entry.zeros, entry.length), 0);
    std::uint8_t* head = out.data() + start;
    PutU64(head, journal);
    PutU32(head + 8, sequence);
    PutU32(head + 12, static_cast<std::uint32_t>(entry.length) | (entry.zeros ? kZeros : 0));
    PutU64(head + 16, entry.target);
    if (!entry.zeros) {
        std::memcpy(head + kJournalEntryHeaderSize, entry.bytes.data(), entry.bytes.size());
    }
    // Computed once the first 24 bytes are filled in, since it covers them.
    PutU32(head + 24, EntryCheck(at, entry.commit, std::span(head, 24), entry.bytes));
    PutU32(head + 28, entry.commit ? kCommitMark : 0);
}

// `entry` may be changed even when the result is false, but `journal` is set only by an entry that
// passes. The decoded bytes point into `in`, so they last no longer than that buffer.
bool DecodeJournalEntry(std::span<const std::uint8_t> in, std::uint64_t at, std::uint64_t& journal,
                        std::uint32_t sequence, JournalEntry& entry) {
    if (in.size() < kJournalEntryHeaderSize) {
        return false;
    }
    const std::uint8_t* head = in.data();
    const std::uint32_t word = GetU32(head + 12);
    entry.zeros = (word & kZeros) != 0;
    entry.length = word & ~kZeros;
    entry.target = GetU64(head + 16);
    const std::uint64_t id = GetU64(head);
    const std::uint32_t mark = GetU32(head + 28);
    entry.commit = mark == kCommitMark;
    // Number 0 is refused, which makes a cleared region read as no entry. The size is compared
    // with the buffer before the bytes are cut out, so a damaged length cannot reach past its end.
    if (id == 0 || (journal != 0 && id != journal) || GetU32(head + 8) != sequence ||
        (mark != 0 && !entry.commit) || (entry.commit && (!entry.zeros || entry.length != 0)) ||
        JournalEntrySize(entry.zeros, entry.length) > in.size()) {
        return false;
    }
    entry.bytes = entry.zeros ? std::span<const std::uint8_t>()
                              : in.subspan(kJournalEntryHeaderSize, entry.length);
    if (GetU32(head + 24) != EntryCheck(at, entry.commit, in.first(24), entry.bytes)) {
        return false;
    }
    journal = id;
    return true;
}

}  // namespace isam
