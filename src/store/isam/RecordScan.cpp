#include "src/store/isam/RecordScan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "src/store/isam/SlotReader.h"

namespace isam {

namespace {

constexpr std::size_t kPrefix = 16;

// The keys of the live records, gathered compactly and put in order at the end. A key claimed
// twice (a crash between writing a record's successor and releasing the record) goes to the
// record written last.
class KeyCollector {
  public:
    explicit KeyCollector(const KeyBuilder& keys) : keys_(keys) {}

    void Add(RecordPos pos, std::span<const std::uint8_t> record, std::uint64_t stamp) {
        for (std::size_t member = 0; member < kMemberCount; ++member) {
            key_.clear();
            if (!keys_ || !keys_(record, member, key_) || key_.size() != kKeyLength[member]) {
                continue;
            }
            Entry entry{{}, pos, stamp};
            std::memcpy(entry.prefix.data(), key_.data(), std::min(kPrefix, key_.size()));
            entries_[member].push_back(entry);
        }
    }

    // The positions of each member in key order.
    Status Finish(const RecordFile& file, BuiltIndex::Positions (&out)[kMemberCount], int& error) {
        for (std::size_t member = 0; member < kMemberCount; ++member) {
            std::vector<Entry>& entries = entries_[member];
            std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                return a.prefix != b.prefix ? a.prefix < b.prefix : a.stamp > b.stamp;
            });
            out[member].clear();
            out[member].reserve(entries.size());
            for (std::size_t from = 0; from < entries.size();) {
                std::size_t to = from + 1;
                while (to < entries.size() && entries[to].prefix == entries[from].prefix) {
                    ++to;
                }
                if (const Status status = Resolve(file, member, from, to, out[member], error);
                    status != Status::Ok) {
                    return status;
                }
                from = to;
            }
            std::vector<Entry>().swap(entries);
        }
        return Status::Ok;
    }

  private:
    struct Entry {
        std::array<std::uint8_t, kPrefix> prefix;
        RecordPos pos;
        std::uint64_t stamp;
    };

    // Entries [from, to) share their prefix (newest first): in the order of their whole keys,
    // one per key.
    Status Resolve(const RecordFile& file, std::size_t member, std::size_t from, std::size_t to,
                   BuiltIndex::Positions& out, int& error) {
        const std::vector<Entry>& entries = entries_[member];
        if (to - from == 1 || kKeyLength[member] <= kPrefix) {
            // The prefix is the whole key: the newest record keeps it.
            out.push_back(entries[from].pos);
            return Status::Ok;
        }
        std::vector<std::pair<std::string, std::size_t>> keyed;
        std::vector<std::uint8_t> record;
        for (std::size_t i = from; i < to; ++i) {
            const Status status = file.Read(entries[i].pos, record, error);
            if (status != Status::Ok) {
                return status;
            }
            key_.clear();
            keys_(record, member, key_);
            keyed.emplace_back(std::string(key_.begin(), key_.end()), i);
        }
        // Stable: among equal keys the newest (first) stays first.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            if (i == 0 || keyed[i].first != keyed[i - 1].first) {
                out.push_back(entries[keyed[i].second].pos);
            }
        }
        return Status::Ok;
    }

    const KeyBuilder& keys_;
    std::vector<std::uint8_t> key_;
    std::vector<Entry> entries_[kMemberCount];
};

bool AllZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Brings one slot of the copy layout to a sound state on disk: zeroes the older copy a rewrite
// cut short left whole, and the old bytes of a slot released just before a crash.
Status RepairSlot(RecordFile& file, RecordPos pos, const SlotView& slot, int& error) {
    if (file.Header().version != kCopyVersion) {
        return Status::Ok;
    }
    const std::uint64_t bodyAt = pos + kSlotHeaderSize;
    if (slot.live && slot.otherCopy) {
        return WriteZerosAt(file.Fd(), bodyAt + CopyOffset(1 - slot.liveCopy, slot.capacity),
                            CopySize(slot.capacity), error);
    }
    if (slot.free && !AllZero(slot.body)) {
        return WriteZerosAt(file.Fd(), bodyAt, slot.body.size(), error);
    }
    return Status::Ok;
}

struct Walk {
    RecordFile& file;
    bool repair;
    KeyCollector& keys;
    KeyIndex& index;
    std::uint64_t& lastStamp;

    void Take(RecordPos pos, const SlotView& slot) {
        if (slot.live) {
            lastStamp = std::max(lastStamp, slot.stamp);
            keys.Add(pos, slot.record, slot.stamp);
        } else if (slot.free) {
            index.AddFree(pos, slot.capacity);
        }
    }
};

SlotReader ReaderOf(const RecordFile& file, std::uint64_t end) {
    return SlotReader(
        file.Header().version,
        [&file](std::uint64_t offset, std::span<std::uint8_t> out, int& error) {
            return file.ReadBytes(offset, out, error);
        },
        end);
}

// Calls `take` with each slot that passes its check, in order; `damaged` receives the spans
// that do not, and `damagedTail` where damage that reaches the end of data begins (the end of
// data when none does).
template <typename Take>
Status WalkSlots(const RecordFile& file, std::vector<DamagedSpan>& damaged,
                 std::uint64_t& damagedTail, int& error, Take&& take) {
    damaged.clear();
    const std::uint64_t end = file.Header().endOfData;
    damagedTail = end;
    SlotReader reader = ReaderOf(file, end);
    for (RecordPos pos = SlotsStart(file.Header().version); pos < end;) {
        SlotView slot;
        Status status = reader.At(pos, slot, error);
        if (status == Status::Damaged) {
            // A slot that fails its check costs that slot only: the walk goes on at the next
            // slot that passes its own (each binds its position).
            const std::uint64_t from = pos;
            status = reader.Next(pos + SlotAlignment(file.Header().version), pos, error);
            if (status != Status::Ok) {
                return status;
            }
            damaged.push_back(DamagedSpan{from, pos - from});
            if (pos == end) {
                damagedTail = from;
            }
            continue;
        }
        if (status != Status::Ok) {
            return status;
        }
        // A slot of the earlier layout without a whole copy keeps its place, but the record
        // it held is lost like one whose check fails.
        if (!slot.live && !slot.free) {
            damaged.push_back(DamagedSpan{pos, slot.size});
        }
        if (status = take(pos, slot); status != Status::Ok) {
            return status;
        }
        pos += slot.size;
    }
    return Status::Ok;
}

}  // namespace

Status FindDamagedSlots(const RecordFile& file, std::vector<DamagedSpan>& damaged, int& error) {
    std::uint64_t tail = 0;
    return WalkSlots(file, damaged, tail, error,
                     [](RecordPos, const SlotView&) { return Status::Ok; });
}

Status ScanRecords(RecordFile& file, bool repair, const KeyBuilder& keys, KeyIndex& index,
                   std::uint64_t& lastStamp, std::vector<DamagedSpan>& damaged, int& error) {
    index.Clear();
    lastStamp = 0;
    const std::uint64_t end = file.Header().endOfData;
    KeyCollector collector(keys);
    Walk walk{file, repair, collector, index, lastStamp};
    // Where damage ends the slots that follow it (a writer cuts it off, as a write past the end
    // of data that was never counted).
    std::uint64_t damagedTail = end;
    if (const Status status = WalkSlots(file, damaged, damagedTail, error,
                                        [&](RecordPos pos, const SlotView& slot) {
                                            walk.Take(pos, slot);
                                            return repair ? RepairSlot(file, pos, slot, error)
                                                          : Status::Ok;
                                        });
        status != Status::Ok) {
        return status;
    }
    // Slots past the end of data belong to a change that was never committed: not taken.
    Status status = Status::Ok;
    if (damagedTail != end) {
        status = file.AdoptTail(damagedTail, repair, error);
    }
    BuiltIndex::Positions positions[kMemberCount];
    if (status == Status::Ok) {
        status = collector.Finish(file, positions, error);
    }
    if (status != Status::Ok) {
        return status;
    }
    index.SetBuilt(std::make_unique<BuiltIndex>(std::move(positions[0]), std::move(positions[1]),
                                                file.Header().endOfData));
    if (!repair) {
        return Status::Ok;
    }
    status = file.DropTail(error);
    return status != Status::Ok ? status : SyncData(file.Fd(), error);
}

}  // namespace isam
