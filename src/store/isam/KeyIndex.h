#pragma once
// The index of an open store: per member the base (the keys of P.idx as mapped at open, or those
// a rebuild found) with the changes made since then held in memory over it (a key added, or a
// base key deleted), and the free slots of the data file by capacity. Key bytes compare as
// unsigned bytes. A base that holds positions only is searched through the keys its records
// yield (KeySource); a record of the base that changes its keys or is released leaves its base
// keys here first, so the base stays in order. Look-ups answer Damaged when a base page fails
// its check or a record of the base no longer yields a key.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/store/isam/IndexBase.h"
#include "src/store/isam/IndexImage.h"
#include "src/store/isam/IndexedStore.h"

namespace isam {

class KeyIndex {
  public:
    struct FreeSlot {
        RecordPos pos = 0;
        std::uint32_t capacity = 0;
    };
    // The keys a record yields, by member (none: no key of that member).
    using RecordKeys = std::array<std::optional<std::string>, kMemberCount>;

    explicit KeyIndex(const KeySource* source = nullptr);
    ~KeyIndex();
    KeyIndex(KeyIndex&&) noexcept;
    KeyIndex& operator=(KeyIndex&&) noexcept;

    static bool ValidKey(std::size_t member, std::span<const std::uint8_t> key) {
        return member < kMemberCount && key.size() == kKeyLength[member];
    }
    static std::string_view View(std::span<const std::uint8_t> key) {
        return {reinterpret_cast<const char*>(key.data()), key.size()};
    }

    // The callers check member and key length first.
    Status Add(std::size_t member, std::span<const std::uint8_t> key, RecordPos pos);
    Status Delete(std::size_t member, std::span<const std::uint8_t> key);
    Status FindEqual(std::size_t member, std::span<const std::uint8_t> key, RecordPos& pos) const;
    Status FindNextGreater(std::size_t member, std::span<const std::uint8_t> key,
                           std::vector<std::uint8_t>& found, RecordPos& pos) const;

    // The positions of the member in the order of their keys, for writing P.idx. Damaged when a
    // base page fails its check, or when an entry would not stand in the order of the key its
    // record yields now (a record changed its keys without the index being told): the index
    // must then be rebuilt from the records.
    Status Positions(std::size_t member, std::vector<RecordPos>& out) const;

    // Takes a mapped P.idx as the base, with its free slots, its changes and its base keys.
    void SetMapped(std::unique_ptr<IndexImage> image);
    // Takes the positions a rebuild found as the base; no changes (the free slots stay).
    void SetBuilt(std::unique_ptr<IndexBase> base);
    bool HasBase() const { return base_ != nullptr; }
    // The mapped P.idx, null when the base is not one.
    const IndexImage* Mapped() const { return mapped_; }

    // Whether the base may hold `pos` under keys read from its record: then the record's keys
    // must be kept before it changes them or is released.
    bool NeedsBaseKeys(RecordPos pos) const;
    // Keeps the keys (of the members that have one here) that the record at `pos` yielded when
    // the base was made, unless kept already.
    void KeepBaseKeys(RecordPos pos, const RecordKeys& keys);

    // The keys added or deleted over the base and the base keys kept, in ascending order.
    std::size_t ChangeCount() const;
    void ForEachChange(const std::function<void(std::size_t member, std::string_view key,
                                                std::optional<RecordPos> pos)>& visit) const;
    void ForEachBaseKey(const std::function<void(std::size_t member, RecordPos pos,
                                                 std::string_view key)>& visit) const;

    // The free slots; those of a mapped P.idx are read when first asked for (a reader never
    // does).
    void AddFree(RecordPos pos, std::uint32_t capacity) { Free().emplace(capacity, pos); }
    // The smallest free slot that holds `length` bytes (`splits`: any larger one, which the
    // caller splits) without wasting much of it.
    std::optional<FreeSlot> TakeFree(std::uint32_t length, bool splits);
    const std::multimap<std::uint32_t, RecordPos>& FreeSlots() const { return Free(); }

    void Clear();

  private:
    // nullopt: a key of the base that is deleted.
    using Overlay = std::map<std::string, std::optional<RecordPos>, std::less<>>;

    Status BaseEntry(std::size_t member, std::size_t i, std::string& key, RecordPos& pos) const;
    // The number of the first base entry whose key is greater than (`strict`) or not less than
    // `key`; the count when there is none.
    Status Bound(std::size_t member, std::string_view key, bool strict, std::size_t& at) const;
    Status FindInBase(std::size_t member, std::string_view key, bool& found, RecordPos& pos) const;
    std::multimap<std::uint32_t, RecordPos>& Free() const;
    // Everything but the free slots.
    void ClearKeys();

    const KeySource* source_;
    std::unique_ptr<IndexBase> base_;
    const IndexImage* mapped_ = nullptr;
    std::array<Overlay, kMemberCount> overlay_;
    std::map<std::pair<std::size_t, RecordPos>, std::string> baseKeys_;
    // Keys read from the records of base entries, by entry: a record that changes its keys
    // leaves them in baseKeys_, which comes first, so these stay true.
    static constexpr std::size_t kKnownKeys = 4096;
    mutable std::unordered_map<std::size_t, std::string> derived_[kMemberCount];
    mutable std::multimap<std::uint32_t, RecordPos> free_;
    mutable bool freeRead_ = true;  // false while a mapped P.idx's free slots are not read
};

}  // namespace isam
