#pragma once
// P.idx mapped read-only. Its header and the table of page checks are checked when it is
// mapped; each page of keys is checked the first time a look-up touches it, so a clean open
// costs the same for any number of keys and a damaged page is found before any of its keys is
// used (Damaged; the caller then rebuilds from P.dat).
//
// Layout (all numbers little-endian):
//   header (96 bytes): magic "BRVISAMI", version 3, zero, identity, generation and end of data
//                      of P.dat when written, count of member 0 keys and of member 1 keys (4
//                      each), offset of the tail, check of the tail, zeros, check of the 88
//                      bytes before it. P.idx counts only for the P.dat of the same identity.
//                      Version 2 (stores made before identities) has a 64-byte header without
//                      the identity: magic, version, zero, generation, end of data, counts,
//                      tail offset and check, header check; it counts only for a P.dat
//                      without an identity.
//   base: member 0 entries (key 8, position 8), member 1 entries (key 248, position 8), each
//         member in strictly ascending key order and cut into pages of 4096 bytes; then one
//         check per page (8), member 0's pages first
//   tail: count of free slots and of changes (4 each); free slots (position 8, capacity 4,
//         zero 4); changes to the base, in ascending key order per member, member 0 first:
//         member (1), kept (1: the key names the position, 0: the base key is deleted), zero (6),
//         position (8), key
// A writer that changed few keys rewrites only the tail and the header, in place: P.idx is
// trusted only once P.dat is marked clean, which comes after.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/isam/DataFormat.h"
#include "src/store/isam/IndexedStore.h"

namespace isam {

inline constexpr std::uint8_t kIndexMagic[8] = {'B', 'R', 'V', 'I', 'S', 'A', 'M', 'I'};
inline constexpr std::uint32_t kIndexVersion = 3;
inline constexpr std::uint32_t kLegacyIndexVersion = 2;
inline constexpr std::size_t kIndexHeaderSize = 96;
inline constexpr std::size_t kLegacyIndexHeaderSize = 64;
inline constexpr std::size_t kIndexPageSize = 4096;
inline constexpr std::size_t kFreeEntrySize = 16;

inline constexpr std::size_t EntrySize(std::size_t member) {
    return kKeyLength[member] + 8;
}
inline constexpr std::size_t EntriesPerPage(std::size_t member) {
    return kIndexPageSize / EntrySize(member);
}
inline constexpr std::uint64_t PageCount(std::size_t member, std::uint64_t count) {
    return (count + EntriesPerPage(member) - 1) / EntriesPerPage(member);
}
inline constexpr std::size_t kChangeHeadSize = 16;

struct IndexHeader {
    std::uint32_t version = kIndexVersion;
    std::uint64_t identity = 0;
    std::uint64_t generation = 0;
    std::uint64_t endOfData = 0;
    std::uint32_t counts[kMemberCount] = {};
    std::uint64_t tailAt = 0;
    std::uint64_t tailCheck = 0;
};

// Writes a header of the current version.
void EncodeIndexHeader(const IndexHeader& header, std::span<std::uint8_t, kIndexHeaderSize> out);
// Reads a header of the current or the legacy version; false when it is neither or damaged.
// `size` receives the length of the header read.
bool DecodeIndexHeader(std::span<const std::uint8_t> in, IndexHeader& header, std::size_t& size);
// Whether an index with this header describes the data file in `data`.
bool IndexMatches(const IndexHeader& header, const DataHeader& data);

// The check of one page binds its member and number, so pages cannot change places unseen.
std::uint64_t PageCheck(std::size_t member, std::uint64_t page,
                        std::span<const std::uint8_t> bytes);

// A position that can name a slot of the data file in `data` (capacity 0 for a key's record).
bool PlausiblePos(std::uint64_t pos, std::uint32_t capacity, const DataHeader& data);

class IndexImage {
  public:
    struct FreeEntry {
        RecordPos pos = 0;
        std::uint32_t capacity = 0;
    };
    struct Change {
        std::size_t member = 0;
        std::string key;
        std::optional<RecordPos> pos;  // none: the base key is deleted
    };

    ~IndexImage();
    IndexImage(const IndexImage&) = delete;
    IndexImage& operator=(const IndexImage&) = delete;

    // Maps `path` when its header and tables are valid for the data file in `data`; null
    // otherwise (missing, unreadable, another version or generation, damaged tables).
    static std::unique_ptr<IndexImage> Map(const std::string& path, const DataHeader& data);

    std::size_t Count(std::size_t member) const { return counts_[member]; }
    const std::vector<FreeEntry>& FreeSlots() const { return free_; }
    const std::vector<Change>& Changes() const { return changes_; }
    std::uint64_t TailOffset() const { return tailAt_; }
    std::uint32_t Version() const { return version_; }

    // Entry `i` (< Count); Damaged when its page fails its check.
    Status Entry(std::size_t member, std::size_t i, std::string_view& key, RecordPos& pos) const;
    // The number of the first entry whose key is greater than (`strict`) or not less than
    // `key`; Count when there is none.
    Status Bound(std::size_t member, std::string_view key, bool strict, std::size_t& at) const;

  private:
    IndexImage() = default;
    Status CheckPage(std::size_t member, std::uint64_t page) const;
    bool ReadTail(std::span<const std::uint8_t> tail);

    const std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    DataHeader data_;
    std::size_t counts_[kMemberCount] = {};
    std::uint64_t entriesAt_[kMemberCount] = {};
    std::uint64_t checksAt_[kMemberCount] = {};
    std::uint64_t tailAt_ = 0;
    std::uint32_t version_ = kIndexVersion;
    std::vector<FreeEntry> free_;
    std::vector<Change> changes_;
    // Per page: 0 not checked yet, 1 good, 2 failed.
    mutable std::vector<std::uint8_t> checked_[kMemberCount];
};

}  // namespace isam
