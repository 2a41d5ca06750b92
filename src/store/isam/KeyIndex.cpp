#include "src/store/isam/KeyIndex.h"

namespace isam {

KeyIndex::KeyIndex() = default;
KeyIndex::~KeyIndex() = default;
KeyIndex::KeyIndex(KeyIndex&&) noexcept = default;
KeyIndex& KeyIndex::operator=(KeyIndex&&) noexcept = default;

Status KeyIndex::FindInBase(std::size_t member, std::string_view key, bool& found,
                            RecordPos& pos) const {
    found = false;
    if (!base_) {
        return Status::Ok;
    }
    std::size_t at = 0;
    if (const Status status = base_->Bound(member, key, false, at); status != Status::Ok) {
        return status;
    }
    if (at == base_->Count(member)) {
        return Status::Ok;
    }
    std::string_view stored;
    if (const Status status = base_->Entry(member, at, stored, pos); status != Status::Ok) {
        return status;
    }
    found = stored == key;
    return Status::Ok;
}

Status KeyIndex::Add(std::size_t member, std::span<const std::uint8_t> key, RecordPos pos) {
    const std::string_view view = View(key);
    auto& overlay = overlay_[member];
    if (const auto it = overlay.find(view); it != overlay.end()) {
        if (it->second) {
            return Status::KeyExists;
        }
        it->second = pos;
        return Status::Ok;
    }
    bool found = false;
    RecordPos existing = 0;
    if (const Status status = FindInBase(member, view, found, existing); status != Status::Ok) {
        return status;
    }
    if (found) {
        return Status::KeyExists;
    }
    overlay.emplace(std::string(view), pos);
    return Status::Ok;
}

Status KeyIndex::Delete(std::size_t member, std::span<const std::uint8_t> key) {
    const std::string_view view = View(key);
    auto& overlay = overlay_[member];
    const auto it = overlay.find(view);
    if (it != overlay.end() && !it->second) {
        return Status::KeyAbsent;
    }
    bool found = false;
    RecordPos existing = 0;
    if (const Status status = FindInBase(member, view, found, existing); status != Status::Ok) {
        return status;
    }
    if (it != overlay.end()) {
        // A key added since the open: forget it, or hide the base key it stands over.
        if (found) {
            it->second.reset();
        } else {
            overlay.erase(it);
        }
        return Status::Ok;
    }
    if (!found) {
        return Status::KeyAbsent;
    }
    overlay.emplace(std::string(view), std::nullopt);
    return Status::Ok;
}

Status KeyIndex::FindEqual(std::size_t member, std::span<const std::uint8_t> key,
                           RecordPos& pos) const {
    const std::string_view view = View(key);
    const auto& overlay = overlay_[member];
    if (const auto it = overlay.find(view); it != overlay.end()) {
        if (!it->second) {
            return Status::KeyAbsent;
        }
        pos = *it->second;
        return Status::Ok;
    }
    bool found = false;
    const Status status = FindInBase(member, view, found, pos);
    return status != Status::Ok ? status : found ? Status::Ok : Status::KeyAbsent;
}

Status KeyIndex::FindNextGreater(std::size_t member, std::span<const std::uint8_t> key,
                                 std::vector<std::uint8_t>& found, RecordPos& pos) const {
    const std::string_view view = View(key);
    const auto& overlay = overlay_[member];
    auto added = overlay.upper_bound(view);
    while (added != overlay.end() && !added->second) {
        ++added;
    }
    // The first base key past `key` that the overlay neither deletes nor stands over.
    std::string_view stored;
    RecordPos storedPos = 0;
    bool haveStored = false;
    if (base_) {
        std::size_t at = 0;
        if (const Status status = base_->Bound(member, view, true, at); status != Status::Ok) {
            return status;
        }
        for (; at < base_->Count(member); ++at) {
            if (const Status status = base_->Entry(member, at, stored, storedPos);
                status != Status::Ok) {
                return status;
            }
            if (!overlay.contains(stored)) {
                haveStored = true;
                break;
            }
        }
    }
    if (added != overlay.end() && (!haveStored || added->first < stored)) {
        found.assign(added->first.begin(), added->first.end());
        pos = *added->second;
        return Status::Ok;
    }
    if (!haveStored) {
        return Status::KeyAbsent;
    }
    found.assign(stored.begin(), stored.end());
    pos = storedPos;
    return Status::Ok;
}

Status KeyIndex::ForEach(std::size_t member,
                         const std::function<void(std::string_view, RecordPos)>& visit) const {
    const auto& overlay = overlay_[member];
    auto added = overlay.begin();
    const std::size_t count = base_ ? base_->Count(member) : 0;
    for (std::size_t at = 0; at < count; ++at) {
        std::string_view stored;
        RecordPos pos = 0;
        if (const Status status = base_->Entry(member, at, stored, pos); status != Status::Ok) {
            return status;
        }
        for (; added != overlay.end() && added->first < stored; ++added) {
            if (added->second) {
                visit(added->first, *added->second);
            }
        }
        if (added != overlay.end() && added->first == stored) {
            if (added->second) {
                visit(added->first, *added->second);
            }
            ++added;
        } else {
            visit(stored, pos);
        }
    }
    for (; added != overlay.end(); ++added) {
        if (added->second) {
            visit(added->first, *added->second);
        }
    }
    return Status::Ok;
}

void KeyIndex::Append(std::size_t member, std::string key, RecordPos pos) {
    auto& overlay = overlay_[member];
    overlay.emplace_hint(overlay.end(), std::move(key), pos);
}

void KeyIndex::SetBase(std::unique_ptr<IndexImage> image) {
    Clear();
    base_ = std::move(image);
    if (base_) {
        for (const IndexImage::FreeEntry& slot : base_->FreeSlots()) {
            AddFree(slot.pos, slot.capacity);
        }
        for (const IndexImage::Change& change : base_->Changes()) {
            overlay_[change.member].emplace_hint(overlay_[change.member].end(), change.key,
                                                 change.pos);
        }
    }
}

void KeyIndex::ForEachChange(const std::function<void(std::size_t member, std::string_view key,
                                                      std::optional<RecordPos> pos)>& visit) const {
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        for (const auto& [key, pos] : overlay_[member]) {
            visit(member, key, pos);
        }
    }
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
    base_.reset();
    for (auto& keys : overlay_) {
        keys.clear();
    }
    free_.clear();
}

}  // namespace isam
