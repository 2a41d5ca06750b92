#pragma once
// The part of a store's index that stays as it is while the store is open: the keys of P.idx as
// mapped at open, or the keys a rebuild found. Current P.idx files and rebuilds hold positions
// only, in the order of the keys that the records at those positions yielded when the base was
// made; a legacy P.idx holds each key beside its position.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/isam/IndexedStore.h"

namespace isam {

// The key a live record yields for a member (through the store's KeyBuilder). Damaged when the
// position names no record that can be read or the record yields no key of that member.
class KeySource {
  public:
    virtual ~KeySource() = default;
    virtual Status KeyOf(std::size_t member, RecordPos pos, std::string& key) const = 0;
};

struct FreeEntry {
    RecordPos pos = 0;
    std::uint32_t capacity = 0;
};

// A key added, or a key of the base deleted (no position), since the base was made.
struct KeyChange {
    std::size_t member = 0;
    std::string key;
    std::optional<RecordPos> pos;
};

// The key of a base entry whose record has since changed its key or been released.
struct BaseKey {
    std::size_t member = 0;
    RecordPos pos = 0;
    std::string key;
};

class IndexBase {
  public:
    virtual ~IndexBase() = default;
    virtual std::size_t Count(std::size_t member) const = 0;
    // Entry `i` (< Count): its position, and `key` when the base holds its keys (empty
    // otherwise). Damaged when its page fails its check.
    virtual Status Entry(std::size_t member, std::size_t i, RecordPos& pos,
                         std::string_view& key) const = 0;
    virtual bool HoldsKeys() const = 0;
    // Positions at or past this were not in the data file when the base was made.
    virtual std::uint64_t DataEnd() const = 0;
};

// The positions a rebuild found, in key order.
class BuiltIndex final : public IndexBase {
  public:
    using Positions = std::vector<RecordPos>;
    BuiltIndex(Positions member0, Positions member1, std::uint64_t dataEnd)
        : positions_{std::move(member0), std::move(member1)}, dataEnd_(dataEnd) {}

    std::size_t Count(std::size_t member) const override { return positions_[member].size(); }
    Status Entry(std::size_t member, std::size_t i, RecordPos& pos,
                 std::string_view& key) const override {
        pos = positions_[member][i];
        key = {};
        return Status::Ok;
    }
    bool HoldsKeys() const override { return false; }
    std::uint64_t DataEnd() const override { return dataEnd_; }

  private:
    Positions positions_[kMemberCount];
    std::uint64_t dataEnd_;
};

}  // namespace isam
