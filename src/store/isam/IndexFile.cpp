#include "src/store/isam/IndexFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/Checksum.h"
#include "src/store/isam/FileIo.h"

namespace isam {

namespace {

constexpr std::uint8_t kIndexMagic[8] = {'B', 'R', 'V', 'I', 'S', 'A', 'M', 'I'};
constexpr std::size_t kIndexHeaderSize = 64;
constexpr std::size_t kFreeEntrySize = 16;
// An index larger than this is not one of ours; the store is rebuilt from the data file.
constexpr std::uint64_t kMaxIndexSize = 256U << 20;

std::size_t EntrySize(std::size_t member) {
    return kKeyLength[member] + 8;
}

bool PlausiblePos(std::uint64_t pos, std::uint32_t capacity, const DataHeader& data) {
    return pos >= kDataHeaderSize && pos % 16 == 0 && pos <= data.endOfData &&
           SlotSize(capacity) <= data.endOfData - pos;
}

}  // namespace

std::vector<std::uint8_t> EncodeIndex(const KeyIndex& index, const DataHeader& data) {
    std::size_t size = kIndexHeaderSize + index.FreeSlots().size() * kFreeEntrySize;
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        size += index.Keys(member).size() * EntrySize(member);
    }
    std::vector<std::uint8_t> bytes(size, 0);
    std::uint8_t* at = bytes.data() + kIndexHeaderSize;
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        for (const auto& [key, pos] : index.Keys(member)) {
            std::memcpy(at, key.data(), key.size());
            PutU64(at + key.size(), pos);
            at += EntrySize(member);
        }
    }
    for (const auto& [capacity, pos] : index.FreeSlots()) {
        PutU64(at, pos);
        PutU32(at + 8, capacity);
        at += kFreeEntrySize;
    }
    std::uint8_t* header = bytes.data();
    std::memcpy(header, kIndexMagic, sizeof kIndexMagic);
    PutU32(header + 8, kFileVersion);
    PutU64(header + 16, data.generation);
    PutU64(header + 24, data.endOfData);
    PutU32(header + 32, static_cast<std::uint32_t>(index.Keys(0).size()));
    PutU32(header + 36, static_cast<std::uint32_t>(index.Keys(1).size()));
    PutU32(header + 40, static_cast<std::uint32_t>(index.FreeSlots().size()));
    PutU64(header + 48, Checksum(std::span(bytes).subspan(kIndexHeaderSize), 0));
    PutU64(header + 56, Checksum(std::span(bytes).first(56), 0));
    return bytes;
}

namespace {

bool DecodeEntries(std::span<const std::uint8_t> bytes, const std::uint32_t (&counts)[3],
                   const DataHeader& data, KeyIndex& index) {
    const std::uint8_t* at = bytes.data() + kIndexHeaderSize;
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        auto& keys = index.Keys(member);
        const std::size_t length = kKeyLength[member];
        for (std::uint32_t i = 0; i < counts[member]; ++i, at += EntrySize(member)) {
            const std::string_view key(reinterpret_cast<const char*>(at), length);
            const std::uint64_t pos = GetU64(at + length);
            if (!PlausiblePos(pos, 0, data) || (!keys.empty() && !(keys.rbegin()->first < key))) {
                return false;
            }
            keys.emplace_hint(keys.end(), key, pos);
        }
    }
    for (std::uint32_t i = 0; i < counts[2]; ++i, at += kFreeEntrySize) {
        const std::uint64_t pos = GetU64(at);
        const std::uint32_t capacity = GetU32(at + 8);
        if (capacity > kMaxRecordLength || GetU32(at + 12) != 0 ||
            !PlausiblePos(pos, capacity, data)) {
            return false;
        }
        index.AddFree(pos, capacity);
    }
    return true;
}

}  // namespace

bool DecodeIndex(std::span<const std::uint8_t> bytes, const DataHeader& data, KeyIndex& index) {
    index.Clear();
    if (bytes.size() < kIndexHeaderSize) {
        return false;
    }
    const std::uint8_t* header = bytes.data();
    if (std::memcmp(header, kIndexMagic, sizeof kIndexMagic) != 0 ||
        GetU32(header + 8) != kFileVersion || GetU32(header + 12) != 0 ||
        GetU32(header + 44) != 0 || GetU64(header + 56) != Checksum(bytes.first(56), 0) ||
        GetU64(header + 16) != data.generation || GetU64(header + 24) != data.endOfData) {
        return false;
    }
    const std::uint32_t counts[3] = {GetU32(header + 32), GetU32(header + 36), GetU32(header + 40)};
    // Each count is below 2^32 and each entry at most 256 bytes: no overflow in 64 bits.
    const std::uint64_t expected = kIndexHeaderSize + std::uint64_t{counts[0]} * EntrySize(0) +
                                   std::uint64_t{counts[1]} * EntrySize(1) +
                                   std::uint64_t{counts[2]} * kFreeEntrySize;
    if (expected != bytes.size() ||
        GetU64(header + 48) != Checksum(bytes.subspan(kIndexHeaderSize), 0) ||
        !DecodeEntries(bytes, counts, data, index)) {
        index.Clear();
        return false;
    }
    return true;
}

bool LoadIndex(const std::string& path, const DataHeader& data, KeyIndex& index) {
    index.Clear();
    const FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!handle.Valid() || ::fstat(handle.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kMaxIndexSize) {
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    int error = 0;
    return ReadAt(handle.Get(), bytes, 0, error) == Status::Ok && DecodeIndex(bytes, data, index);
}

}  // namespace isam
