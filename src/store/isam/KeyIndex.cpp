#include "src/store/isam/KeyIndex.h"

namespace isam {

Status KeyIndex::Add(std::size_t member, std::span<const std::uint8_t> key, RecordPos pos) {
    const bool added = members_[member].emplace(std::string(View(key)), pos).second;
    return added ? Status::Ok : Status::KeyExists;
}

Status KeyIndex::Delete(std::size_t member, std::span<const std::uint8_t> key) {
    auto& keys = members_[member];
    const auto it = keys.find(View(key));
    if (it == keys.end()) {
        return Status::KeyAbsent;
    }
    keys.erase(it);
    return Status::Ok;
}

Status KeyIndex::FindEqual(std::size_t member, std::span<const std::uint8_t> key,
                           RecordPos& pos) const {
    const auto& keys = members_[member];
    const auto it = keys.find(View(key));
    if (it == keys.end()) {
        return Status::KeyAbsent;
    }
    pos = it->second;
    return Status::Ok;
}

Status KeyIndex::FindNextGreater(std::size_t member, std::span<const std::uint8_t> key,
                                 std::vector<std::uint8_t>& found, RecordPos& pos) const {
    const auto& keys = members_[member];
    const auto it = keys.upper_bound(View(key));
    if (it == keys.end()) {
        return Status::KeyAbsent;
    }
    found.assign(it->first.begin(), it->first.end());
    pos = it->second;
    return Status::Ok;
}

std::optional<KeyIndex::FreeSlot> KeyIndex::TakeFree(std::uint32_t length) {
    const auto it = free_.lower_bound(length);
    // A small record does not take a large slot: it would hold the space for good.
    if (it == free_.end() || it->first - length > length / 2 + 256) {
        return std::nullopt;
    }
    const FreeSlot slot{it->second, it->first};
    free_.erase(it);
    return slot;
}

void KeyIndex::Clear() {
    for (auto& keys : members_) {
        keys.clear();
    }
    free_.clear();
}

}  // namespace isam
