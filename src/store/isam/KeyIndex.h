#pragma once
// The index held in memory: per member an ordered map from key bytes (compared as unsigned
// bytes) to record position, and the free slots of the data file by capacity.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/isam/IndexedStore.h"

namespace isam {

class KeyIndex {
  public:
    using Member = std::map<std::string, RecordPos, std::less<>>;

    struct FreeSlot {
        RecordPos pos = 0;
        std::uint32_t capacity = 0;
    };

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

    const Member& Keys(std::size_t member) const { return members_[member]; }
    Member& Keys(std::size_t member) { return members_[member]; }

    void AddFree(RecordPos pos, std::uint32_t capacity) { free_.emplace(capacity, pos); }
    // The smallest free slot that holds `length` bytes without wasting much of it.
    std::optional<FreeSlot> TakeFree(std::uint32_t length);
    const std::multimap<std::uint32_t, RecordPos>& FreeSlots() const { return free_; }

    void Clear();

  private:
    std::array<Member, kMemberCount> members_;
    std::multimap<std::uint32_t, RecordPos> free_;
};

}  // namespace isam
