#include "src/store/isam/RecordScan.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace isam {

namespace {

// Reads P.dat in large pieces so a rebuild costs few system calls.
class WindowReader {
  public:
    WindowReader(int fd, std::uint64_t end) : fd_(fd), end_(end) {}

    // `length` bytes at `offset`, which the callers keep below the end of data.
    Status Get(std::uint64_t offset, std::uint64_t length, std::span<const std::uint8_t>& out,
               int& error) {
        if (offset < start_ || offset + length > start_ + window_.size()) {
            constexpr std::uint64_t kWindow = 1U << 20;
            const std::uint64_t size = std::min(std::max(length, kWindow), end_ - offset);
            window_.resize(size);
            start_ = offset;
            const Status status = ReadAt(fd_, window_, offset, error);
            if (status != Status::Ok) {
                window_.clear();
                return status;
            }
        }
        out = std::span(window_).subspan(offset - start_, length);
        return Status::Ok;
    }

  private:
    int fd_;
    std::uint64_t end_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> window_;
};

struct Candidate {
    RecordPos pos = 0;
    std::uint64_t stamp = 0;
};
using Candidates = std::map<std::string, Candidate, std::less<>>;

void CollectKeys(const KeyBuilder& keys, RecordPos pos, const CopyView& copy,
                 std::array<Candidates, kMemberCount>& found) {
    std::vector<std::uint8_t> key;
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        key.clear();
        if (!keys(copy.bytes, member, key) || key.size() != kKeyLength[member]) {
            continue;
        }
        // A key claimed twice (a crash between writing a record's successor and releasing the
        // record) goes to the record written last.
        auto [it, added] = found[member].try_emplace(std::string(KeyIndex::View(key)));
        if (added || copy.stamp > it->second.stamp) {
            it->second = Candidate{pos, copy.stamp};
        }
    }
}

bool AllZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Brings one slot to a sound state on disk: zeroes the older copy a rewrite cut short left
// whole, and the old bytes of a slot released just before a crash.
Status RepairSlot(RecordFile& file, RecordPos pos, const SlotHeader& header, int live, bool other,
                  std::span<const std::uint8_t> body, int& error) {
    const std::uint64_t bodyAt = pos + kSlotHeaderSize;
    if (header.tag == kLiveTag && live >= 0 && other) {
        return WriteZerosAt(file.Fd(), bodyAt + CopyOffset(1 - live, header.capacity),
                            CopySize(header.capacity), error);
    }
    if (header.tag == kFreeTag && !AllZero(body)) {
        return WriteZerosAt(file.Fd(), bodyAt, body.size(), error);
    }
    return Status::Ok;
}

// Whole slots appended after the end of data that a kill kept from being counted: taken back up
// to the first one that is not whole. Returns the new end of data.
Status ScanTail(RecordFile& file, bool repair, const KeyBuilder& keys, KeyIndex& index,
                std::array<Candidates, kMemberCount>& found, std::uint64_t& lastStamp,
                std::uint64_t& end, int& error) {
    std::vector<std::uint8_t> body;
    while (file.FileSize() >= end && file.FileSize() - end >= kSlotHeaderSize) {
        std::array<std::uint8_t, kSlotHeaderSize> bytes{};
        Status status = ReadAt(file.Fd(), bytes, end, error);
        if (status != Status::Ok) {
            return status;
        }
        SlotHeader header;
        if (!DecodeSlotHeader(end, bytes, header) ||
            SlotSize(header.capacity) > file.FileSize() - end) {
            return Status::Ok;
        }
        body.resize(BodySize(header.capacity));
        status = ReadAt(file.Fd(), body, end + kSlotHeaderSize, error);
        if (status != Status::Ok) {
            return status;
        }
        CopyView copy;
        bool other = false;
        const int live = header.tag == kLiveTag ? LiveCopy(end, header, body, copy, other) : -1;
        if (header.tag == kLiveTag) {
            if (live < 0) {
                return Status::Ok;
            }
            lastStamp = std::max(lastStamp, copy.stamp);
            if (keys) {
                CollectKeys(keys, end, copy, found);
            }
        } else {
            index.AddFree(end, header.capacity);
        }
        if (repair) {
            status = RepairSlot(file, end, header, live, other, body, error);
            if (status != Status::Ok) {
                return status;
            }
        }
        end += SlotSize(header.capacity);
    }
    return Status::Ok;
}

// The slot at `pos` whose header passes its check and which lies inside the data: Damaged
// when there is none.
Status ReadWholeSlot(WindowReader& reader, RecordPos pos, std::uint64_t end, SlotHeader& header,
                     std::span<const std::uint8_t>& body, int& error) {
    if (end - pos < kSlotHeaderSize) {
        return Status::Damaged;
    }
    std::span<const std::uint8_t> bytes;
    Status status = reader.Get(pos, kSlotHeaderSize, bytes, error);
    if (status != Status::Ok) {
        return status;
    }
    if (!DecodeSlotHeader(pos, bytes.first<kSlotHeaderSize>(), header) ||
        SlotSize(header.capacity) > end - pos) {
        return Status::Damaged;
    }
    return reader.Get(pos + kSlotHeaderSize, BodySize(header.capacity), body, error);
}

// The first slot boundary from `from` on that starts a slot, or `end`.
Status FindNextSlot(WindowReader& reader, std::uint64_t from, std::uint64_t end, RecordPos& next,
                    int& error) {
    for (next = from; next < end; next += 16) {
        SlotHeader header;
        std::span<const std::uint8_t> body;
        const Status status = ReadWholeSlot(reader, next, end, header, body, error);
        if (status != Status::Damaged) {
            return status;
        }
    }
    next = end;
    return Status::Ok;
}

}  // namespace

Status ScanRecords(RecordFile& file, bool repair, const KeyBuilder& keys, KeyIndex& index,
                   std::uint64_t& lastStamp, int& error) {
    index.Clear();
    lastStamp = 0;
    const std::uint64_t end = file.Header().endOfData;
    WindowReader reader(file.Fd(), end);
    std::array<Candidates, kMemberCount> found;
    // Where damage ends the slots that follow it (a writer cuts it off, as a write past the end
    // of data that was never counted).
    std::uint64_t damagedTail = end;
    for (RecordPos pos = kDataHeaderSize; pos < end;) {
        SlotHeader header;
        std::span<const std::uint8_t> body;
        Status status = ReadWholeSlot(reader, pos, end, header, body, error);
        if (status == Status::Damaged) {
            // A slot header that fails its check costs that slot only: the scan goes on at the
            // next slot header that passes its own (each binds its position).
            const std::uint64_t from = pos;
            status = FindNextSlot(reader, pos + 16, end, pos, error);
            if (status != Status::Ok) {
                return status;
            }
            if (pos == end) {
                damagedTail = from;
            }
            continue;
        }
        if (status != Status::Ok) {
            return status;
        }
        CopyView copy;
        bool other = false;
        const int live = header.tag == kLiveTag ? LiveCopy(pos, header, body, copy, other) : -1;
        // A live slot without a whole copy is damaged: it keeps its place (reads give Damaged)
        // and yields no keys.
        if (live >= 0) {
            lastStamp = std::max(lastStamp, copy.stamp);
            if (keys) {
                CollectKeys(keys, pos, copy, found);
            }
        } else if (header.tag == kFreeTag) {
            index.AddFree(pos, header.capacity);
        }
        if (repair) {
            status = RepairSlot(file, pos, header, live, other, body, error);
            if (status != Status::Ok) {
                return status;
            }
        }
        pos += SlotSize(header.capacity);
    }
    std::uint64_t tailEnd = end;
    Status status = Status::Ok;
    if (damagedTail != end) {
        tailEnd = damagedTail;
    } else {
        status = ScanTail(file, repair, keys, index, found, lastStamp, tailEnd, error);
    }
    if (status == Status::Ok && tailEnd != end) {
        status = file.AdoptTail(tailEnd, repair, error);
    }
    if (status != Status::Ok) {
        return status;
    }
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        for (auto& [key, candidate] : found[member]) {
            index.Append(member, key, candidate.pos);
        }
    }
    if (!repair) {
        return Status::Ok;
    }
    status = file.DropTail(error);
    return status != Status::Ok ? status : SyncData(file.Fd(), error);
}

}  // namespace isam
