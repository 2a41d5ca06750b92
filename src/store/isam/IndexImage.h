#pragma once
// P.idx mapped read-only. Its header and the table of page checks are checked when it is
// mapped; each page of the base is checked the first time a look-up touches it, so a clean open
// costs the same for any number of keys and a damaged page is found before any of its entries
// is used (Damaged; the caller then rebuilds from P.dat).
//
// Layout (all numbers little-endian):
//   header (96 bytes): magic "BRVISAMI", version 3, width of a position (4: the offset divided
//                      by 4, or 8: the offset), identity, generation and end of data of P.dat
//                      when written, count of member 0 entries and of member 1 entries (4 each),
//                      offset of the tail, check of the tail, end of data when the base was
//                      written (a tail written later names a later end of data), zeros, check of
//                      the 88 bytes before it. P.idx counts only for the P.dat of the same
//                      identity.
//   base: the positions of member 0, then of member 1, each in the ascending order of the keys
//         their records yield, cut into pages of 4096 bytes; then one check per page (8),
//         member 0's pages first. No key is stored: a look-up reads the records it compares.
//   tail: count of free slots, of changes and of base keys (4 each), zero (4); free slots
//         (position 8, capacity 4, zero 4); changes to the base, in ascending key order per
//         member, member 0 first: member (1), kept (1: the key names the position, 0: the base
//         key is deleted), zero (6), position (8), key; base keys, the key a base entry had when
//         its record has changed its key or been released since, in ascending order of member and
//         position: member (1), zero (7), position (8), key
// A writer that changed few keys rewrites only the tail and the header, in place: P.idx is
// trusted only once P.dat is marked clean, which comes after.
//
// Version 2 (legacy, read only): a 64-byte header without identity or width (magic, version,
// zero, generation, end of data, counts, tail offset and check, header check); base entries hold
// their key beside the position (member 0: key 8, position 8; member 1: key 248, position 8);
// the tail has no base keys (its counts: free slots, changes). It counts only for a P.dat
// without an identity.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/isam/DataFormat.h"
#include "src/store/isam/IndexBase.h"
#include "src/store/isam/IndexedStore.h"

namespace isam {

inline constexpr std::uint8_t kIndexMagic[8] = {'B', 'R', 'V', 'I', 'S', 'A', 'M', 'I'};
inline constexpr std::uint32_t kIndexVersion = 3;
inline constexpr std::uint32_t kLegacyIndexVersion = 2;
inline constexpr std::size_t kIndexHeaderSize = 96;
inline constexpr std::size_t kLegacyIndexHeaderSize = 64;
inline constexpr std::size_t kIndexPageSize = 4096;
inline constexpr std::size_t kFreeEntrySize = 16;
inline constexpr std::size_t kChangeHeadSize = 16;

struct IndexHeader {
    std::uint32_t version = kIndexVersion;
    std::uint32_t width = 4;  // bytes per position (version 3)
    std::uint64_t identity = 0;
    std::uint64_t generation = 0;
    std::uint64_t endOfData = 0;
    std::uint32_t counts[kMemberCount] = {};
    std::uint64_t tailAt = 0;
    std::uint64_t tailCheck = 0;
    std::uint64_t baseEnd = 0;  // version 3
};

// Writes a header of the current version.
void EncodeIndexHeader(const IndexHeader& header, std::span<std::uint8_t, kIndexHeaderSize> out);
// Reads a header of the current or the legacy version; false when it is neither or damaged.
// `size` receives the length of the header read.
bool DecodeIndexHeader(std::span<const std::uint8_t> in, IndexHeader& header, std::size_t& size);
// Whether an index with this header describes the data file in `data`.
bool IndexMatches(const IndexHeader& header, const DataHeader& data);
// The width of a position in an index written for the data file in `data`.
std::uint32_t PositionWidth(const DataHeader& data);

// The check of one page binds its member and number, so pages cannot change places unseen.
std::uint64_t PageCheck(std::size_t member, std::uint64_t page,
                        std::span<const std::uint8_t> bytes);

// A position that can name a slot of the data file in `data`.
bool PlausiblePos(std::uint64_t pos, const DataHeader& data);

class IndexImage final : public IndexBase {
  public:
    ~IndexImage() override;
    IndexImage(const IndexImage&) = delete;
    IndexImage& operator=(const IndexImage&) = delete;

    // Maps `path` when its header and tables are valid for the data file in `data`; null
    // otherwise (missing, unreadable, another version or generation, damaged tables).
    static std::unique_ptr<IndexImage> Map(const std::string& path, const DataHeader& data);

    std::size_t Count(std::size_t member) const override { return counts_[member]; }
    Status Entry(std::size_t member, std::size_t i, RecordPos& pos,
                 std::string_view& key) const override;
    bool HoldsKeys() const override { return version_ == kLegacyIndexVersion; }
    std::uint64_t DataEnd() const override { return baseEnd_; }

    // The free slots of the tail, read on the first call; those that cannot name a slot are left
    // out (a slot taken is checked anyway).
    const std::vector<FreeEntry>& FreeSlots() const;
    const std::vector<KeyChange>& Changes() const { return changes_; }
    const std::vector<BaseKey>& BaseKeys() const { return baseKeys_; }
    std::uint64_t TailOffset() const { return tailAt_; }
    std::uint32_t Version() const { return version_; }
    std::uint32_t Width() const { return width_; }

  private:
    IndexImage() = default;
    std::size_t EntrySize(std::size_t member) const;
    Status CheckPage(std::size_t member, std::uint64_t page) const;
    RecordPos PositionAt(const std::uint8_t* entry, std::size_t member) const;
    bool ReadTail(std::span<const std::uint8_t> tail);

    const std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    DataHeader data_;
    std::uint32_t version_ = kIndexVersion;
    std::uint32_t width_ = 4;
    std::size_t counts_[kMemberCount] = {};
    std::uint64_t entriesAt_[kMemberCount] = {};
    std::uint64_t checksAt_[kMemberCount] = {};
    std::uint64_t tailAt_ = 0;
    std::uint64_t baseEnd_ = 0;
    std::uint64_t freeAt_ = 0;
    std::uint64_t freeCount_ = 0;
    mutable std::optional<std::vector<FreeEntry>> free_;
    std::vector<KeyChange> changes_;
    std::vector<BaseKey> baseKeys_;
    // Per page: 0 not checked yet, 1 good, 2 failed.
    mutable std::vector<std::uint8_t> checked_[kMemberCount];
};

}  // namespace isam
