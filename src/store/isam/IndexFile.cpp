/*
 * Saves the key index either whole or by its tail alone, and loads it back as a mapped image.
 * EncodeIndex builds a full image in memory: header, each member's positions, page checks, then a
 * tail listing the free slots. UpdateIndexTail leaves the mapped positions on disk as they are and
 * rewrites the tail and header, so the tail then also carries what changed since the base.
 * Identity, generation and end of data are copied from the data file's header in both cases.
 */
#include "src/store/isam/IndexFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/Checksum.h"
#include "src/store/isam/FileIo.h"

namespace isam {

namespace {

// baseEnd and data.endOfData are separate because a tail update keeps the end of data its base was
// made with, while the data file may have grown since. A full image passes the same value for
// both.
void PutHeader(std::span<std::uint8_t, kIndexHeaderSize> out, const DataHeader& data,
               std::uint64_t baseEnd, const std::uint32_t (&counts)[2], std::uint64_t tailAt,
               std::uint64_t tailCheck) {
    IndexHeader header;
    header.baseEnd = baseEnd;
    header.width = PositionWidth(data);
    header.identity = data.identity;
    header.generation = data.generation;
    header.endOfData = data.endOfData;
    header.counts[0] = counts[0];
    header.counts[1] = counts[1];
    header.tailAt = tailAt;
    header.tailCheck = tailCheck;
    EncodeIndexHeader(header, out);
}

// Free slots, then (with `withChanges`) the changes and the base keys.
void AppendTail(const KeyIndex& index, bool withChanges, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    // Reserves the tail's head: the free slot count at 0, changes at 4 and base keys at 8. The
    // last two are filled in after the walks that count them, and stay 0 when the changes are left
    // out.
    out.resize(start + 16, 0);
    PutU32(out.data() + start, static_cast<std::uint32_t>(index.FreeSlots().size()));
    for (const auto& [capacity, pos] : index.FreeSlots()) {
        // Places are kept as offsets and out.data() is fetched again after each resize, since
        // growing the vector can move its bytes.
        const std::size_t at = out.size();
        out.resize(at + kFreeEntrySize, 0);
        PutU64(out.data() + at, pos);
        PutU32(out.data() + at + 8, capacity);
    }
    if (!withChanges) {
        return;
    }
    std::uint32_t changes = 0;
    index.ForEachChange(
        [&](std::size_t member, std::string_view key, std::optional<RecordPos> pos) {
            const std::size_t at = out.size();
            out.resize(at + kChangeHeadSize + key.size(), 0);
            out[at] = static_cast<std::uint8_t>(member);
            out[at + 1] = pos ? 1 : 0;
            PutU64(out.data() + at + 8, pos.value_or(0));
            std::memcpy(out.data() + at + kChangeHeadSize, key.data(), key.size());
            ++changes;
        });
    std::uint32_t kept = 0;
    index.ForEachBaseKey([&](std::size_t member, RecordPos pos, std::string_view key) {
        const std::size_t at = out.size();
        out.resize(at + kChangeHeadSize + key.size(), 0);
        out[at] = static_cast<std::uint8_t>(member);
        PutU64(out.data() + at + 8, pos);
        std::memcpy(out.data() + at + kChangeHeadSize, key.data(), key.size());
        ++kept;
    });
    PutU32(out.data() + start + 4, changes);
    PutU32(out.data() + start + 8, kept);
}

}  // namespace

Status EncodeIndex(const KeyIndex& index, const DataHeader& data, std::vector<std::uint8_t>& out) {
    out.assign(kIndexHeaderSize, 0);
    const std::uint32_t width = PositionWidth(data);
    std::uint32_t counts[kMemberCount] = {};
    std::vector<RecordPos> positions;
    std::vector<std::uint8_t> checks;
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        if (const Status status = index.Positions(member, positions); status != Status::Ok) {
            // Drops the part already built, so a failure never leaves a half-made image with the
            // caller.
            out.clear();
            return status;
        }
        const std::size_t entriesAt = out.size();
        out.resize(entriesAt + positions.size() * width);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (width == 4) {
                // A four-byte entry holds the position divided by 4, so 4096 is stored as 1024.
                // This loses nothing as long as positions are multiples of 4, the alignment of
                // compact slots.
                PutU32(out.data() + entriesAt + i * 4,
                       static_cast<std::uint32_t>(positions[i] / 4));
            } else {
                PutU64(out.data() + entriesAt + i * 8, positions[i]);
            }
        }
        counts[member] = static_cast<std::uint32_t>(positions.size());
        const std::size_t bytes = positions.size() * width;
        // Page numbers restart at 0 for each member, which is why PageCheck is given the member
        // too. Entries filling two and a half pages get three checks, the last over the half page;
        // a member without entries gets none.
        for (std::size_t page = 0; page * kIndexPageSize < bytes; ++page) {
            const std::size_t from = entriesAt + page * kIndexPageSize;
            const std::size_t length = std::min(kIndexPageSize, bytes - page * kIndexPageSize);
            const std::size_t at = checks.size();
            checks.resize(at + 8);
            PutU64(checks.data() + at,
                   PageCheck(member, page, std::span(out).subspan(from, length)));
        }
    }
    // Checks were gathered apart because they follow the positions of both members, not each
    // member's own.
    out.insert(out.end(), checks.begin(), checks.end());
    const std::size_t tailAt = out.size();
    AppendTail(index, false, out);
    // The header needs the counts, the tail's offset and its checksum, so it is filled in last,
    // over the zeros reserved at the start. By now out has stopped growing, so spans into it stay
    // valid.
    PutHeader(std::span(out).first<kIndexHeaderSize>(), data, data.endOfData, counts, tailAt,
              Checksum(std::span(out).subspan(tailAt), 0));
    return Status::Ok;
}

Status UpdateIndexTail(const std::string& path, const KeyIndex& index, const DataHeader& data,
                       int& error) {
    const IndexImage* base = index.Mapped();
    // A tail can only extend a mapped base of the current version whose entry width still suits
    // the data file. Otherwise the file is left untouched and error is not set.
    if (base == nullptr || base->Version() != kIndexVersion ||
        base->Width() != PositionWidth(data)) {
        return Status::BadPosition;
    }
    std::vector<std::uint8_t> tail;
    AppendTail(index, true, tail);
    // Counts come from the base, not from the current keys, because they describe the positions
    // already in the file; later additions and deletions are found in the tail.
    const std::uint32_t counts[kMemberCount] = {static_cast<std::uint32_t>(base->Count(0)),
                                                static_cast<std::uint32_t>(base->Count(1))};
    std::uint8_t header[kIndexHeaderSize];
    PutHeader(header, data, base->DataEnd(), counts, base->TailOffset(), Checksum(tail, 0));
    const FileHandle handle(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!handle.Valid()) {
        error = errno;
        return Status::IoError;
    }
    // The header goes last, after the tail is on disk; until P.dat is marked clean nothing trusts
    // this file anyway.
    Status status = WriteAt(handle.Get(), tail, base->TailOffset(), error);
    // Cuts off what a longer earlier tail left behind: 200 bytes written over a tail of 300 would
    // otherwise be followed by 100 stale ones.
    if (status == Status::Ok &&
        ::ftruncate(handle.Get(), static_cast<off_t>(base->TailOffset() + tail.size())) != 0) {
        error = errno;
        status = Status::IoError;
    }
    if (status == Status::Ok) {
        status = SyncData(handle.Get(), error);
    }
    if (status == Status::Ok) {
        status = WriteAt(handle.Get(), header, 0, error);
    }
    if (status == Status::Ok) {
        // Ok is returned only after this second sync, when both tail and header have been flushed.
        status = SyncData(handle.Get(), error);
    }
    return status;
}

bool LoadIndex(const std::string& path, const DataHeader& data, KeyIndex& index) {
    std::unique_ptr<IndexImage> image = IndexImage::Map(path, data);
    // The image is handed over without testing what Map returned; HasBase then decides the result.
    index.SetMapped(std::move(image));
    return index.HasBase();
}

}  // namespace isam
