/*
 * Answers key look-ups from two layers: a sorted base that is not altered in place, searched by
 * halving, and an ordered overlay of keys added or deleted since. An exact look-up asks the
 * overlay first; a step to the next key and the listing for writing merge both layers. SetMapped
 * or SetBuilt installs the base and drops what belonged to the old one. Before a record of a
 * positions-only base changes its keys, they must be handed to KeepBaseKeys, or the halving goes
 * astray. Const look-ups also fill caches, so calls on one index must not run at the same time.
 */
#include "src/store/isam/KeyIndex.h"

namespace isam {

KeyIndex::KeyIndex(const KeySource* source) : source_(source) {}
KeyIndex::~KeyIndex() = default;
// Moving base_ leaves the image at its address, so the copied mapped_ still points to it in the
// new object.
KeyIndex::KeyIndex(KeyIndex&&) noexcept = default;
KeyIndex& KeyIndex::operator=(KeyIndex&&) noexcept = default;

// Gets the key from the first place that has it: the base itself, the kept keys, the cache by
// entry number, then the record. Needs a base.
Status KeyIndex::BaseEntry(std::size_t member, std::size_t i, std::string& key,
                           RecordPos& pos) const {
    std::string_view stored;
    if (const Status status = base_->Entry(member, i, pos, stored); status != Status::Ok) {
        return status;
    }
    if (base_->HoldsKeys()) {
        key.assign(stored);
        return Status::Ok;
    }
    // Must come before the record is read: the record may yield another key by now, while the
    // entry still stands where its old key sorted.
    if (const auto kept = baseKeys_.find({member, pos}); kept != baseKeys_.end()) {
        key = kept->second;
        return Status::Ok;
    }
    // Every binary search probes the same first entries: their keys are kept.
    auto& known = derived_[member];
    if (const auto it = known.find(i); it != known.end()) {
        key = it->second;
        return Status::Ok;
    }
    if (source_ == nullptr) {
        return Status::Damaged;
    }
    const Status status = source_->KeyOf(member, pos, key);
    if (status == Status::Ok) {
        // A full cache is emptied whole, which bounds memory per member and costs only repeated
        // reads of records.
        if (known.size() >= kKnownKeys) {
            known.clear();
        }
        known.emplace(i, key);
    }
    return status;
}

Status KeyIndex::Bound(std::size_t member, std::string_view key, bool strict,
                       std::size_t& at) const {
    std::size_t low = 0;
    std::size_t high = base_->Count(member);
    std::string probe;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        RecordPos pos = 0;
        if (const Status status = BaseEntry(member, middle, probe, pos); status != Status::Ok) {
            return status;
        }
        // Comparing char strings orders them as unsigned bytes, so a byte of 0x80 or more sorts
        // after ASCII, as the base order requires.
        if (strict ? !(key < probe) : std::string_view(probe) < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    at = low;
    return Status::Ok;
}

Status KeyIndex::FindInBase(std::size_t member, std::string_view key, bool& found,
                            RecordPos& pos) const {
    found = false;
    if (!base_) {
        return Status::Ok;
    }
    std::size_t at = 0;
    if (const Status status = Bound(member, key, false, at); status != Status::Ok) {
        return status;
    }
    if (at == base_->Count(member)) {
        return Status::Ok;
    }
    std::string stored;
    // This sets pos even if the key turns out to be a different, greater one, so pos means
    // something only when found is true.
    if (const Status status = BaseEntry(member, at, stored, pos); status != Status::Ok) {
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
        // The key was deleted over the base and now comes back at a new position; the overlay
        // entry goes on hiding the base entry.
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
    // The base is searched even for a key in the overlay, because what lies beneath decides how to
    // delete it. A failed search leaves the overlay as it was.
    bool found = false;
    RecordPos existing = 0;
    if (const Status status = FindInBase(member, view, found, existing); status != Status::Ok) {
        return status;
    }
    if (it != overlay.end()) {
        // A key added since the open: forget it, or hide the base key it stands over.
        if (found) {
            // If the base holds K at 100 and K was added again at 200, erasing the overlay entry
            // would bring back 100. An empty position keeps K deleted.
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

// Takes the smaller of two candidates. With base keys 10, 20, 30, and 20 deleted and 25 added in
// the overlay, asking past 10 gives 25 from the overlay and 30 from the base, so 25 is returned.
Status KeyIndex::FindNextGreater(std::size_t member, std::span<const std::uint8_t> key,
                                 std::vector<std::uint8_t>& found, RecordPos& pos) const {
    const std::string_view view = View(key);
    const auto& overlay = overlay_[member];
    auto added = overlay.upper_bound(view);
    while (added != overlay.end() && !added->second) {
        ++added;
    }
    // The first base key past `key` that the overlay neither deletes nor stands over.
    std::string stored;
    RecordPos storedPos = 0;
    bool haveStored = false;
    if (base_) {
        std::size_t at = 0;
        if (const Status status = Bound(member, view, true, at); status != Status::Ok) {
            return status;
        }
        for (; at < base_->Count(member); ++at) {
            if (const Status status = BaseEntry(member, at, stored, storedPos);
                status != Status::Ok) {
                return status;
            }
            // An overlaid key is skipped whether deleted or re-added; in the second case the
            // overlay candidate speaks for it. The two candidates are therefore never equal.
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

// Merges by walking the overlay in key order and copying the base runs between its keys. With base
// A C E at 10, 30, 50, C deleted and D added at 40, the result is 10, 40, 50. After a failure, out
// may hold part of the list and must not be used.
Status KeyIndex::Positions(std::size_t member, std::vector<RecordPos>& out) const {
    out.clear();
    const auto& overlay = overlay_[member];
    // A kept base key that the overlay neither deletes nor stands over would leave its entry
    // where its record no longer belongs.
    for (const auto& [kept, key] : baseKeys_) {
        if (kept.first == member && !overlay.contains(key)) {
            return Status::Damaged;
        }
    }
    const std::size_t count = base_ ? base_->Count(member) : 0;
    out.reserve(count + overlay.size());
    std::size_t next = 0;
    std::string key;
    // Copies positions without reading keys, so records under unchanged entries are not read here.
    const auto copyBase = [&](std::size_t until) {
        for (; next < until; ++next) {
            RecordPos pos = 0;
            std::string_view stored;
            if (const Status status = base_->Entry(member, next, pos, stored);
                status != Status::Ok) {
                return status;
            }
            out.push_back(pos);
        }
        return Status::Ok;
    };
    for (const auto& [changed, pos] : overlay) {
        std::size_t at = count;
        if (base_) {
            if (const Status status = Bound(member, changed, false, at); status != Status::Ok) {
                return status;
            }
        }
        if (const Status status = copyBase(at); status != Status::Ok) {
            return status;
        }
        // Overlay keys ascend, so next equals at here, and stepping it once passes over exactly
        // the hidden entry.
        if (at < count) {
            RecordPos basePos = 0;
            if (const Status status = BaseEntry(member, at, key, basePos); status != Status::Ok) {
                return status;
            }
            if (key == changed) {
                ++next;  // the change stands over this base key
            }
        }
        if (pos) {
            // The written index finds this position by the key its record yields.
            if (source_ == nullptr || source_->KeyOf(member, *pos, key) != Status::Ok ||
                key != changed) {
                return Status::Damaged;
            }
            out.push_back(*pos);
        }
    }
    return copyBase(count);
}

void KeyIndex::SetMapped(std::unique_ptr<IndexImage> image) {
    Clear();
    if (!image) {
        return;
    }
    // Taken before the move below empties image; the object then lives as long as base_.
    mapped_ = image.get();
    // Must follow Clear, which sets the flag to true; the first call of Free then reads the slots.
    freeRead_ = false;
    for (const KeyChange& change : image->Changes()) {
        // The end hint makes loading ascending changes cheap; another order would still land
        // correctly.
        overlay_[change.member].emplace_hint(overlay_[change.member].end(), change.key, change.pos);
    }
    for (const BaseKey& kept : image->BaseKeys()) {
        baseKeys_.emplace_hint(baseKeys_.end(), std::pair(kept.member, kept.pos), kept.key);
    }
    base_ = std::move(image);
}

void KeyIndex::SetBuilt(std::unique_ptr<IndexBase> base) {
    // Cached keys go by entry number, which means nothing in another base.
    ClearKeys();
    base_ = std::move(base);
}

// A record at or past the base's data end was not there when the base was made, so no entry
// depends on its keys.
bool KeyIndex::NeedsBaseKeys(RecordPos pos) const {
    return base_ && !base_->HoldsKeys() && pos < base_->DataEnd();
}

void KeyIndex::KeepBaseKeys(RecordPos pos, const RecordKeys& keys) {
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        if (keys[member]) {
            // The first key kept wins. If a record goes from A to B and then to C, the second call
            // offers B, but the base is sorted under A.
            baseKeys_.try_emplace({member, pos}, *keys[member]);
        }
    }
}

std::size_t KeyIndex::ChangeCount() const {
    return overlay_[0].size() + overlay_[1].size() + baseKeys_.size();
}

// Visits member by member, deletions included as an empty position. The visitor must not remove
// the entry it is given.
void KeyIndex::ForEachChange(const std::function<void(std::size_t member, std::string_view key,
                                                      std::optional<RecordPos> pos)>& visit) const {
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        for (const auto& [key, pos] : overlay_[member]) {
            visit(member, key, pos);
        }
    }
}

void KeyIndex::ForEachBaseKey(const std::function<void(std::size_t member, RecordPos pos,
                                                       std::string_view key)>& visit) const {
    for (const auto& [kept, key] : baseKeys_) {
        visit(kept.first, kept.second, key);
    }
}

// AddFree and TakeFree come through here too, so the mapped slots are loaded before any slot is
// added or taken.
std::multimap<std::uint32_t, RecordPos>& KeyIndex::Free() const {
    if (!freeRead_) {
        freeRead_ = true;
        if (mapped_ != nullptr) {
            for (const FreeEntry& slot : mapped_->FreeSlots()) {
                free_.emplace(slot.capacity, slot.pos);
            }
        }
    }
    return free_;
}

std::optional<KeyIndex::FreeSlot> KeyIndex::TakeFree(std::uint32_t length, bool splits) {
    std::multimap<std::uint32_t, RecordPos>& free = Free();
    const auto it = free.lower_bound(length);
    // A small record does not take a large slot that is not split: it would hold the space for
    // good.
    if (it == free.end() || (!splits && it->first - length > length / 2 + 256)) {
        return std::nullopt;
    }
    // Copied first, because erase invalidates the iterator.
    const FreeSlot slot{it->second, it->first};
    free.erase(it);
    return slot;
}

void KeyIndex::ClearKeys() {
    base_.reset();
    // Points into the base just freed, so it must be reset along with it.
    mapped_ = nullptr;
    for (auto& known : derived_) {
        known.clear();
    }
    for (auto& keys : overlay_) {
        keys.clear();
    }
    baseKeys_.clear();
}

void KeyIndex::Clear() {
    ClearKeys();
    free_.clear();
    // With no mapped image there is nothing left to read.
    freeRead_ = true;
}

}  // namespace isam
