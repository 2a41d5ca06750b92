#include "src/store/isam/IndexImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/Checksum.h"
#include "src/store/isam/FileIo.h"

namespace isam {

namespace {

// An index larger than this is not one of ours; the store is rebuilt from the data file.
constexpr std::uint64_t kMaxIndexSize = 1ULL << 30;

std::string_view KeyAt(const std::uint8_t* entry, std::size_t member) {
    return {reinterpret_cast<const char*>(entry), kKeyLength[member]};
}

}  // namespace

void EncodeIndexHeader(const IndexHeader& header, std::span<std::uint8_t, kIndexHeaderSize> out) {
    std::uint8_t* at = out.data();
    std::memset(at, 0, kIndexHeaderSize);
    std::memcpy(at, kIndexMagic, sizeof kIndexMagic);
    PutU32(at + 8, kIndexVersion);
    PutU64(at + 16, header.identity);
    PutU64(at + 24, header.generation);
    PutU64(at + 32, header.endOfData);
    PutU32(at + 40, header.counts[0]);
    PutU32(at + 44, header.counts[1]);
    PutU64(at + 48, header.tailAt);
    PutU64(at + 56, header.tailCheck);
    PutU64(at + 88, Checksum(out.first(88), 0));
}

bool DecodeIndexHeader(std::span<const std::uint8_t> in, IndexHeader& header, std::size_t& size) {
    if (in.size() < kLegacyIndexHeaderSize || std::memcmp(in.data(), kIndexMagic, 8) != 0 ||
        GetU32(in.data() + 12) != 0) {
        return false;
    }
    const std::uint8_t* at = in.data();
    header.version = GetU32(at + 8);
    if (header.version == kLegacyIndexVersion) {
        size = kLegacyIndexHeaderSize;
        header.identity = 0;
        header.generation = GetU64(at + 16);
        header.endOfData = GetU64(at + 24);
        header.counts[0] = GetU32(at + 32);
        header.counts[1] = GetU32(at + 36);
        header.tailAt = GetU64(at + 40);
        header.tailCheck = GetU64(at + 48);
        return GetU64(at + 56) == Checksum(in.first(56), 0);
    }
    if (header.version != kIndexVersion || in.size() < kIndexHeaderSize) {
        return false;
    }
    size = kIndexHeaderSize;
    header.identity = GetU64(at + 16);
    header.generation = GetU64(at + 24);
    header.endOfData = GetU64(at + 32);
    header.counts[0] = GetU32(at + 40);
    header.counts[1] = GetU32(at + 44);
    header.tailAt = GetU64(at + 48);
    header.tailCheck = GetU64(at + 56);
    return GetU64(at + 88) == Checksum(in.first(88), 0);
}

bool IndexMatches(const IndexHeader& header, const DataHeader& data) {
    return header.identity == data.identity && header.generation == data.generation &&
           header.endOfData == data.endOfData;
}

std::uint64_t PageCheck(std::size_t member, std::uint64_t page,
                        std::span<const std::uint8_t> bytes) {
    return Checksum(bytes, (static_cast<std::uint64_t>(member) << 56) ^ page);
}

bool PlausiblePos(std::uint64_t pos, std::uint32_t capacity, const DataHeader& data) {
    return pos >= kDataHeaderSize && pos % 16 == 0 && pos <= data.endOfData &&
           SlotSize(capacity) <= data.endOfData - pos;
}

IndexImage::~IndexImage() {
    if (base_ != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(base_), size_);
    }
}

std::unique_ptr<IndexImage> IndexImage::Map(const std::string& path, const DataHeader& data) {
    const FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!handle.Valid() || ::fstat(handle.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < static_cast<off_t>(kLegacyIndexHeaderSize) ||
        static_cast<std::uint64_t>(info.st_size) > kMaxIndexSize) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle.Get(), 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    std::unique_ptr<IndexImage> image(new IndexImage());
    image->base_ = static_cast<const std::uint8_t*>(mapped);
    image->size_ = size;
    image->data_ = data;
    const std::span<const std::uint8_t> bytes(image->base_, size);
    IndexHeader header;
    std::size_t headerSize = 0;
    if (!DecodeIndexHeader(bytes, header, headerSize) || !IndexMatches(header, data)) {
        return nullptr;
    }
    image->version_ = header.version;
    // Each count is below 2^32 and each entry at most 256 bytes: no overflow in 64 bits.
    std::uint64_t at = headerSize;
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        image->counts_[member] = header.counts[member];
        image->entriesAt_[member] = at;
        at += std::uint64_t{header.counts[member]} * EntrySize(member);
    }
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        image->checksAt_[member] = at;
        at += PageCount(member, header.counts[member]) * 8;
    }
    image->tailAt_ = at;
    if (header.tailAt != at || at > size || header.tailCheck != Checksum(bytes.subspan(at), 0) ||
        !image->ReadTail(bytes.subspan(at))) {
        return nullptr;
    }
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        image->checked_[member].assign(
            static_cast<std::size_t>(PageCount(member, header.counts[member])), 0);
    }
    return image;
}

bool IndexImage::ReadTail(std::span<const std::uint8_t> tail) {
    if (tail.size() < 8) {
        return false;
    }
    const std::uint64_t freeCount = GetU32(tail.data());
    const std::uint64_t changeCount = GetU32(tail.data() + 4);
    std::size_t at = 8;
    if (freeCount > (tail.size() - at) / kFreeEntrySize) {
        return false;
    }
    free_.reserve(static_cast<std::size_t>(freeCount));
    for (std::uint64_t i = 0; i < freeCount; ++i, at += kFreeEntrySize) {
        const FreeEntry slot{GetU64(tail.data() + at), GetU32(tail.data() + at + 8)};
        if (slot.capacity > kMaxRecordLength || GetU32(tail.data() + at + 12) != 0 ||
            !PlausiblePos(slot.pos, slot.capacity, data_)) {
            return false;
        }
        free_.push_back(slot);
    }
    for (std::uint64_t i = 0; i < changeCount; ++i) {
        if (tail.size() - at < kChangeHeadSize) {
            return false;
        }
        const std::uint8_t* head = tail.data() + at;
        const std::size_t member = head[0];
        const std::uint8_t kept = head[1];
        if (member >= kMemberCount || kept > 1 || GetU32(head + 2) != 0 || head[6] != 0 ||
            head[7] != 0 || tail.size() - at - kChangeHeadSize < kKeyLength[member]) {
            return false;
        }
        Change change{member, std::string(KeyAt(head + kChangeHeadSize, member)), std::nullopt};
        if (kept == 1) {
            change.pos = GetU64(head + 8);
            if (!PlausiblePos(*change.pos, 0, data_)) {
                return false;
            }
        }
        if (!changes_.empty() &&
            !(changes_.back().member < member ||
              (changes_.back().member == member && changes_.back().key < change.key))) {
            return false;
        }
        changes_.push_back(std::move(change));
        at += kChangeHeadSize + kKeyLength[member];
    }
    return at == tail.size();
}

Status IndexImage::CheckPage(std::size_t member, std::uint64_t page) const {
    std::uint8_t& state = checked_[member][page];
    if (state != 0) {
        return state == 1 ? Status::Ok : Status::Damaged;
    }
    const std::size_t perPage = EntriesPerPage(member);
    const std::uint64_t first = page * perPage;
    const std::uint64_t count = std::min<std::uint64_t>(perPage, counts_[member] - first);
    const std::uint8_t* entries = base_ + entriesAt_[member] + first * EntrySize(member);
    bool good = PageCheck(member, page, std::span(entries, count * EntrySize(member))) ==
                GetU64(base_ + checksAt_[member] + page * 8);
    // Keys ascend across the page boundary too; the previous page is compared, not trusted (a
    // damaged one fails its own check when it is used).
    const std::uint8_t* previous = first == 0 ? nullptr : entries - EntrySize(member);
    for (std::uint64_t i = 0; good && i < count; ++i) {
        const std::uint8_t* entry = entries + i * EntrySize(member);
        good = PlausiblePos(GetU64(entry + kKeyLength[member]), 0, data_) &&
               (previous == nullptr || KeyAt(previous, member) < KeyAt(entry, member));
        previous = entry;
    }
    state = good ? 1 : 2;
    return good ? Status::Ok : Status::Damaged;
}

Status IndexImage::Entry(std::size_t member, std::size_t i, std::string_view& key,
                         RecordPos& pos) const {
    const Status status = CheckPage(member, i / EntriesPerPage(member));
    if (status != Status::Ok) {
        return status;
    }
    const std::uint8_t* entry = base_ + entriesAt_[member] + i * EntrySize(member);
    key = KeyAt(entry, member);
    pos = GetU64(entry + kKeyLength[member]);
    return Status::Ok;
}

Status IndexImage::Bound(std::size_t member, std::string_view key, bool strict,
                         std::size_t& at) const {
    std::size_t low = 0;
    std::size_t high = counts_[member];
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        std::string_view probe;
        RecordPos pos = 0;
        if (const Status status = Entry(member, middle, probe, pos); status != Status::Ok) {
            return status;
        }
        if (strict ? !(key < probe) : probe < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    at = low;
    return Status::Ok;
}

}  // namespace isam
