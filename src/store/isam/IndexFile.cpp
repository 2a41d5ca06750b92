#include "src/store/isam/IndexFile.h"

#include <cstring>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/Checksum.h"

namespace isam {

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
    const std::size_t freeAt = out.size();
    for (const auto& [capacity, pos] : index.FreeSlots()) {
        const std::size_t at = out.size();
        out.resize(at + kFreeEntrySize, 0);
        PutU64(out.data() + at, pos);
        PutU32(out.data() + at + 8, capacity);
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
    std::uint8_t* header = out.data();
    std::memcpy(header, kIndexMagic, sizeof kIndexMagic);
    PutU32(header + 8, kIndexVersion);
    PutU64(header + 16, data.generation);
    PutU64(header + 24, data.endOfData);
    PutU32(header + 32, counts[0]);
    PutU32(header + 36, counts[1]);
    PutU32(header + 40, static_cast<std::uint32_t>(index.FreeSlots().size()));
    PutU64(header + 48, Checksum(std::span(out).subspan(freeAt), 0));
    PutU64(header + 56, Checksum(std::span(out).first(56), 0));
    return Status::Ok;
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
