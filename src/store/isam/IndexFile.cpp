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

void PutHeader(std::span<std::uint8_t, kIndexHeaderSize> out, const DataHeader& data,
               const std::uint32_t (&counts)[2], std::uint64_t tailAt, std::uint64_t tailCheck) {
    IndexHeader header;
    header.identity = data.identity;
    header.generation = data.generation;
    header.endOfData = data.endOfData;
    header.counts[0] = counts[0];
    header.counts[1] = counts[1];
    header.tailAt = tailAt;
    header.tailCheck = tailCheck;
    EncodeIndexHeader(header, out);
}

// The free slots, then the changes when `withChanges`.
void AppendTail(const KeyIndex& index, bool withChanges, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    out.resize(start + 8, 0);
    PutU32(out.data() + start, static_cast<std::uint32_t>(index.FreeSlots().size()));
    for (const auto& [capacity, pos] : index.FreeSlots()) {
        const std::size_t at = out.size();
        out.resize(at + kFreeEntrySize, 0);
        PutU64(out.data() + at, pos);
        PutU32(out.data() + at + 8, capacity);
    }
    std::uint32_t changes = 0;
    if (withChanges) {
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
    }
    PutU32(out.data() + start + 4, changes);
}

}  // namespace

Status EncodeIndex(const KeyIndex& index, const DataHeader& data, std::vector<std::uint8_t>& out) {
    out.assign(kIndexHeaderSize, 0);
    std::uint32_t counts[kMemberCount] = {};
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        const Status status = index.ForEach(member, [&](std::string_view key, RecordPos pos) {
            const std::size_t at = out.size();
            out.resize(at + EntrySize(member));
            std::memcpy(out.data() + at, key.data(), key.size());
            PutU64(out.data() + at + key.size(), pos);
            ++counts[member];
        });
        if (status != Status::Ok) {
            out.clear();
            return status;
        }
    }
    std::size_t entriesAt = kIndexHeaderSize;
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        const std::size_t perPage = EntriesPerPage(member);
        for (std::uint64_t page = 0; page < PageCount(member, counts[member]); ++page) {
            const std::size_t first = static_cast<std::size_t>(page) * perPage;
            const std::size_t count = std::min<std::size_t>(perPage, counts[member] - first);
            const std::span<const std::uint8_t> bytes(
                out.data() + entriesAt + first * EntrySize(member), count * EntrySize(member));
            const std::uint64_t check = PageCheck(member, page, bytes);
            const std::size_t at = out.size();
            out.resize(at + 8);
            PutU64(out.data() + at, check);
        }
        entriesAt += std::size_t{counts[member]} * EntrySize(member);
    }
    const std::size_t tailAt = out.size();
    AppendTail(index, false, out);
    PutHeader(std::span(out).first<kIndexHeaderSize>(), data, counts, tailAt,
              Checksum(std::span(out).subspan(tailAt), 0));
    return Status::Ok;
}

Status UpdateIndexTail(const std::string& path, const KeyIndex& index, const DataHeader& data,
                       int& error) {
    const IndexImage* base = index.Base();
    if (base == nullptr) {
        return Status::BadPosition;
    }
    std::vector<std::uint8_t> tail;
    AppendTail(index, true, tail);
    const std::uint32_t counts[kMemberCount] = {static_cast<std::uint32_t>(base->Count(0)),
                                                static_cast<std::uint32_t>(base->Count(1))};
    std::uint8_t header[kIndexHeaderSize];
    PutHeader(header, data, counts, base->TailOffset(), Checksum(tail, 0));
    const FileHandle handle(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!handle.Valid()) {
        error = errno;
        return Status::IoError;
    }
    // The header goes last, after the tail is on disk; until P.dat is marked clean nothing trusts
    // this file anyway.
    Status status = WriteAt(handle.Get(), tail, base->TailOffset(), error);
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
        status = SyncData(handle.Get(), error);
    }
    return status;
}

std::vector<std::uint8_t> EncodeIndex(const KeyIndex& index, const DataHeader& data) {
    std::vector<std::uint8_t> bytes;
    (void)EncodeIndex(index, data, bytes);
    return bytes;
}

bool LoadIndex(const std::string& path, const DataHeader& data, KeyIndex& index) {
    std::unique_ptr<IndexImage> image = IndexImage::Map(path, data);
    if (!image) {
        index.Clear();
        return false;
    }
    index.SetBase(std::move(image));
    return true;
}

}  // namespace isam
