#pragma once
// The index of an open store: per member the keys of P.idx as mapped at open (the base, sorted
// on disk and checked page by page as it is used) with the changes made since then held in
// memory over it (a key added, or a base key deleted), and the free slots of the data file by
// capacity. Key bytes compare as unsigned bytes. Look-ups answer Damaged when a base page
// fails its check.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/isam/IndexImage.h"
#include "src/store/isam/IndexedStore.h"

namespace isam {

class KeyIndex {
  public:
    struct FreeSlot {
        RecordPos pos = 0;
        std::uint32_t capacity = 0;
    };

    KeyIndex();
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

    // Every key of the member in ascending order.
    Status ForEach(std::size_t member,
                   const std::function<void(std::string_view, RecordPos)>& visit) const;
    // For a loader that hands the keys over in ascending order, none of them present yet.
    void Append(std::size_t member, std::string key, RecordPos pos);
    // Takes the mapped P.idx as the base, with its free slots and its changes.
    void SetBase(std::unique_ptr<IndexImage> image);
    bool HasBase() const { return base_ != nullptr; }
    const IndexImage* Base() const { return base_.get(); }
    // The keys added or deleted over the base, in ascending order per member.
    std::size_t ChangeCount() const { return overlay_[0].size() + overlay_[1].size(); }
    void ForEachChange(const std::function<void(std::size_t member, std::string_view key,
                                                std::optional<RecordPos> pos)>& visit) const;

    void AddFree(RecordPos pos, std::uint32_t capacity) { free_.emplace(capacity, pos); }
    // The smallest free slot that holds `length` bytes without wasting much of it.
    std::optional<FreeSlot> TakeFree(std::uint32_t length);
    const std::multimap<std::uint32_t, RecordPos>& FreeSlots() const { return free_; }

    void Clear();

  private:
    // nullopt: a key of the base that is deleted.
    using Overlay = std::map<std::string, std::optional<RecordPos>, std::less<>>;

    Status FindInBase(std::size_t member, std::string_view key, bool& found, RecordPos& pos) const;

    std::unique_ptr<IndexImage> base_;
    std::array<Overlay, kMemberCount> overlay_;
    std::multimap<std::uint32_t, RecordPos> free_;
};

}  // namespace isam
