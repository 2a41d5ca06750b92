/*
 * Turns the bytes of an index file into a mapped image whose entries can be looked up, and encodes
 * and decodes the header that ties it to one data file. Map decodes the header, compares it with
 * the data file, works out where each part lies from the entry counts alone, then has ReadTail
 * parse the changes and base keys. Entries stay unread until Entry asks for one, which first runs
 * CheckPage on its page and remembers the verdict. A bad header or tail makes Map return null; a
 * bad page or position surfaces later as Damaged from Entry.
 */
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

// The view points into the mapped bytes, not a copy, so it must not outlive the image. Comparing
// such views orders keys by unsigned byte values.
std::string_view KeyAt(const std::uint8_t* at, std::size_t member) {
    return {reinterpret_cast<const char*>(at), kKeyLength[member]};
}

// Reads the tail's records in order, each bounds-checked against what is left.
class TailReader {
  public:
    explicit TailReader(std::span<const std::uint8_t> tail) : tail_(tail) {}

    // at_ never passes the end, so the subtraction cannot wrap, whereas at_ + length could for a
    // huge length. A refused call consumes nothing.
    const std::uint8_t* Take(std::size_t length) {
        if (tail_.size() - at_ < length) {
            return nullptr;
        }
        const std::uint8_t* taken = tail_.data() + at_;
        at_ += length;
        return taken;
    }
    bool AtEnd() const { return at_ == tail_.size(); }

  private:
    std::span<const std::uint8_t> tail_;
    std::size_t at_ = 0;
};

}  // namespace

void EncodeIndexHeader(const IndexHeader& header, std::span<std::uint8_t, kIndexHeaderSize> out) {
    std::uint8_t* at = out.data();
    // Bytes 72 to 87 are not set below and stay zero; the check covers them, so it has to be
    // computed last, over the finished 88 bytes.
    std::memset(at, 0, kIndexHeaderSize);
    std::memcpy(at, kIndexMagic, sizeof kIndexMagic);
    PutU32(at + 8, kIndexVersion);
    PutU32(at + 12, header.width);
    PutU64(at + 16, header.identity);
    PutU64(at + 24, header.generation);
    PutU64(at + 32, header.endOfData);
    PutU32(at + 40, header.counts[0]);
    PutU32(at + 44, header.counts[1]);
    PutU64(at + 48, header.tailAt);
    PutU64(at + 56, header.tailCheck);
    PutU64(at + 64, header.baseEnd);
    PutU64(at + 88, Checksum(out.first(88), 0));
}

// The shorter legacy length is tested first because the version, which decides the real length, is
// not known yet. `header` may be partly filled when this returns false, so it is to be used only
// after true.
bool DecodeIndexHeader(std::span<const std::uint8_t> in, IndexHeader& header, std::size_t& size) {
    if (in.size() < kLegacyIndexHeaderSize || std::memcmp(in.data(), kIndexMagic, 8) != 0) {
        return false;
    }
    const std::uint8_t* at = in.data();
    header.version = GetU32(at + 8);
    if (header.version == kLegacyIndexVersion) {
        size = kLegacyIndexHeaderSize;
        header.width = 0;
        header.identity = 0;
        header.generation = GetU64(at + 16);
        header.endOfData = GetU64(at + 24);
        header.counts[0] = GetU32(at + 32);
        header.counts[1] = GetU32(at + 36);
        header.tailAt = GetU64(at + 40);
        header.tailCheck = GetU64(at + 48);
        // The legacy header has no separate end for the base, so base and tail share one end of
        // data.
        header.baseEnd = header.endOfData;
        return GetU32(at + 12) == 0 && GetU64(at + 56) == Checksum(in.first(56), 0);
    }
    if (header.version != kIndexVersion || in.size() < kIndexHeaderSize) {
        return false;
    }
    size = kIndexHeaderSize;
    header.width = GetU32(at + 12);
    header.identity = GetU64(at + 16);
    header.generation = GetU64(at + 24);
    header.endOfData = GetU64(at + 32);
    header.counts[0] = GetU32(at + 40);
    header.counts[1] = GetU32(at + 44);
    header.tailAt = GetU64(at + 48);
    header.tailCheck = GetU64(at + 56);
    header.baseEnd = GetU64(at + 64);
    // A width other than 4 or 8 would break the entry arithmetic in Map, so it is refused even
    // when the check is right.
    return header.baseEnd <= header.endOfData && (header.width == 4 || header.width == 8) &&
           GetU64(at + 88) == Checksum(in.first(88), 0);
}

// A legacy header decodes with identity 0, so it can match only data whose identity is 0 too.
bool IndexMatches(const IndexHeader& header, const DataHeader& data) {
    return header.identity == data.identity && header.generation == data.generation &&
           header.endOfData == data.endOfData;
}

// Positions lie below endOfData, so its quotient bounds theirs. An end of 17179869183 gives
// 4294967295, which still fits 4 bytes; one byte more gives 4294967296 and needs 8.
std::uint32_t PositionWidth(const DataHeader& data) {
    return data.endOfData / 4 <= 0xFFFFFFFFULL ? 4 : 8;
}

// The member goes in the top byte of the seed and the page number below it: page 3 of member 1 is
// seeded with 0x0100000000000003. Counts are 32-bit, so a page number cannot reach the top byte.
std::uint64_t PageCheck(std::size_t member, std::uint64_t page,
                        std::span<const std::uint8_t> bytes) {
    return Checksum(bytes, (static_cast<std::uint64_t>(member) << 56) ^ page);
}

// A cheap test of range and alignment; it does not show that a live record starts at `pos`.
bool PlausiblePos(std::uint64_t pos, const DataHeader& data) {
    return pos >= SlotsStart(data.version) && pos % SlotAlignment(data.version) == 0 &&
           pos < data.endOfData;
}

IndexImage::~IndexImage() {
    if (base_ != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(base_), size_);
    }
}

// Depends on version_ and width_, so Map sets both before the first call. Legacy entries take 8 +
// 8 = 16 or 248 + 8 = 256 bytes.
std::size_t IndexImage::EntrySize(std::size_t member) const {
    return HoldsKeys() ? kKeyLength[member] + 8 : width_;
}

RecordPos IndexImage::PositionAt(const std::uint8_t* entry, std::size_t member) const {
    if (HoldsKeys()) {
        return GetU64(entry + kKeyLength[member]);
    }
    // Widened before multiplying, as the product can exceed 32 bits. A stored 25 means offset 100.
    return width_ == 4 ? std::uint64_t{GetU32(entry)} * 4 : GetU64(entry);
}

std::unique_ptr<IndexImage> IndexImage::Map(const std::string& path, const DataHeader& data) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO; the S_ISREG test then turns
    // it away.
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
    // From here the image owns the mapping, so each early return below unmaps it through the
    // destructor.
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
    image->width_ = header.width;
    image->baseEnd_ = header.baseEnd;
    // Each count is below 2^32 and each entry at most 256 bytes: no overflow in 64 bits.
    std::uint64_t at = headerSize;
    std::uint64_t pages[kMemberCount] = {};
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        image->counts_[member] = header.counts[member];
        image->entriesAt_[member] = at;
        // Pages are counted from the start of each member's entries, not from the start of the
        // file. Each entry size (4, 8, 16 or 256) divides 4096, so no entry straddles two pages.
        // With width 4 a page holds 1024 entries, and 1500 entries make (1500 + 1023) / 1024 = 2
        // pages, the last one short.
        const std::uint64_t perPage = kIndexPageSize / image->EntrySize(member);
        pages[member] = (header.counts[member] + perPage - 1) / perPage;
        at += std::uint64_t{header.counts[member]} * image->EntrySize(member);
    }
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        image->checksAt_[member] = at;
        at += pages[member] * 8;
    }
    image->tailAt_ = at;
    // The tail must start exactly where the counts put it. The order of tests matters: subspan(at)
    // is undefined when `at` lies beyond the size.
    if (header.tailAt != at || at > size || header.tailCheck != Checksum(bytes.subspan(at), 0) ||
        !image->ReadTail(bytes.subspan(at))) {
        return nullptr;
    }
    for (std::size_t member = 0; member < kMemberCount; ++member) {
        image->checked_[member].assign(static_cast<std::size_t>(pages[member]), 0);
    }
    return image;
}

// On false the members may be partly filled; Map then discards the whole image.
bool IndexImage::ReadTail(std::span<const std::uint8_t> tail) {
    TailReader reader(tail);
    const bool legacy = HoldsKeys();
    const std::uint8_t* counts = reader.Take(legacy ? 8 : 16);
    if (counts == nullptr || (!legacy && GetU32(counts + 12) != 0)) {
        return false;
    }
    // Held in 64 bits so that neither the sum of the counts nor the byte length of the free slots
    // can wrap.
    const std::uint64_t freeCount = GetU32(counts);
    const std::uint64_t changeCount = GetU32(counts + 4);
    const std::uint64_t baseKeyCount = legacy ? 0 : GetU32(counts + 8);
    // Every record is at least 16 bytes: counts beyond what the tail can hold are refused
    // before anything is reserved for them.
    if (freeCount + changeCount + baseKeyCount > tail.size() / 16) {
        return false;
    }
    // The free slots are only located here; FreeSlots decodes them on demand. With a count of
    // zero, Take still returns a non-null pointer, so an empty list is not mistaken for a short
    // tail.
    const std::uint8_t* free = reader.Take(static_cast<std::size_t>(freeCount * kFreeEntrySize));
    if (free == nullptr) {
        return false;
    }
    freeAt_ = static_cast<std::uint64_t>(free - base_);
    freeCount_ = freeCount;
    for (std::uint64_t i = 0; i < changeCount; ++i) {
        const std::uint8_t* head = reader.Take(kChangeHeadSize);
        if (head == nullptr) {
            return false;
        }
        const std::size_t member = head[0];
        const std::uint8_t kept = head[1];
        // The member is tested before it indexes kKeyLength below. The three reads cover the zero
        // bytes 2 to 7.
        if (member >= kMemberCount || kept > 1 || GetU32(head + 2) != 0 || head[6] != 0 ||
            head[7] != 0) {
            return false;
        }
        const std::uint8_t* key = reader.Take(kKeyLength[member]);
        if (key == nullptr) {
            return false;
        }
        KeyChange change{member, std::string(KeyAt(key, member)), std::nullopt};
        if (kept == 1) {
            change.pos = GetU64(head + 8);
            if (!PlausiblePos(*change.pos, data_)) {
                return false;
            }
        }
        // Strict order also refuses duplicates: a key can have one change per member.
        if (!changes_.empty() &&
            !(changes_.back().member < member ||
              (changes_.back().member == member && changes_.back().key < change.key))) {
            return false;
        }
        changes_.push_back(std::move(change));
    }
    for (std::uint64_t i = 0; i < baseKeyCount; ++i) {
        const std::uint8_t* head = reader.Take(kChangeHeadSize);
        if (head == nullptr) {
            return false;
        }
        const std::size_t member = head[0];
        // The two reads overlap at byte 4 and together cover the zero bytes 1 to 7.
        if (member >= kMemberCount || GetU32(head + 1) != 0 || GetU32(head + 4) != 0) {
            return false;
        }
        const std::uint8_t* key = reader.Take(kKeyLength[member]);
        if (key == nullptr) {
            return false;
        }
        BaseKey kept{member, GetU64(head + 8), std::string(KeyAt(key, member))};
        // Ordered by position, not by key, and strictly, so a position has at most one kept key
        // per member.
        if (!PlausiblePos(kept.pos, data_) ||
            (!baseKeys_.empty() &&
             !(baseKeys_.back().member < member ||
               (baseKeys_.back().member == member && baseKeys_.back().pos < kept.pos)))) {
            return false;
        }
        baseKeys_.push_back(std::move(kept));
    }
    // Bytes left over mean the counts do not describe this tail.
    return reader.AtEnd();
}

const std::vector<FreeEntry>& IndexImage::FreeSlots() const {
    // The optional tells "not read yet" from "read and empty", so an empty list is not decoded
    // again.
    if (!free_) {
        free_.emplace();
        free_->reserve(static_cast<std::size_t>(freeCount_));
        for (std::uint64_t i = 0; i < freeCount_; ++i) {
            const std::uint8_t* entry = base_ + freeAt_ + i * kFreeEntrySize;
            const FreeEntry slot{GetU64(entry), GetU32(entry + 8)};
            // PlausiblePos comes first because it puts pos below endOfData, which keeps the
            // subtraction from wrapping. With an end of 1000, a slot at 900 may have a capacity of
            // 100 but not 101.
            if (GetU32(entry + 12) == 0 && PlausiblePos(slot.pos, data_) &&
                slot.capacity <= data_.endOfData - slot.pos) {
                free_->push_back(slot);
            }
        }
    }
    return *free_;
}

// `page` must be below the page count of the member: it indexes checked_ and is subtracted from
// the count unchecked. A failed verdict sticks for the life of the image.
Status IndexImage::CheckPage(std::size_t member, std::uint64_t page) const {
    std::uint8_t& state = checked_[member][page];
    if (state != 0) {
        return state == 1 ? Status::Ok : Status::Damaged;
    }
    const std::size_t entrySize = EntrySize(member);
    const std::size_t perPage = kIndexPageSize / entrySize;
    const std::uint64_t first = page * perPage;
    // The last page may be short: of 1500 entries at 1024 per page, page 1 starts at 1024 and
    // holds 476. The check covers just those bytes.
    const std::uint64_t count = std::min<std::uint64_t>(perPage, counts_[member] - first);
    const std::uint8_t* entries = base_ + entriesAt_[member] + first * entrySize;
    bool good = PageCheck(member, page, std::span(entries, count * entrySize)) ==
                GetU64(base_ + checksAt_[member] + page * 8);
    // A legacy page's keys ascend across the page boundary too; the previous page is compared,
    // not trusted (a damaged one fails its own check when it is used).
    // A position is checked when it is used (Entry).
    const std::uint8_t* previous = first == 0 ? nullptr : entries - entrySize;
    // Runs for legacy pages alone; in the current version the keys are in the records, so their
    // order cannot be seen from the page.
    for (std::uint64_t i = 0; good && HoldsKeys() && i < count; ++i) {
        const std::uint8_t* entry = entries + i * entrySize;
        good = previous == nullptr || KeyAt(previous, member) < KeyAt(entry, member);
        previous = entry;
    }
    state = good ? 1 : 2;
    return good ? Status::Ok : Status::Damaged;
}

// `i` must be below Count(member). `key` comes back empty in the current version, and the caller
// has to get it from the record at `pos`; a legacy key is a view into the mapping. `pos` and `key`
// count only when Ok is returned, as they are set before the position is tested.
Status IndexImage::Entry(std::size_t member, std::size_t i, RecordPos& pos,
                         std::string_view& key) const {
    const std::size_t entrySize = EntrySize(member);
    const Status status = CheckPage(member, i / (kIndexPageSize / entrySize));
    if (status != Status::Ok) {
        return status;
    }
    const std::uint8_t* entry = base_ + entriesAt_[member] + i * entrySize;
    pos = PositionAt(entry, member);
    key = HoldsKeys() ? KeyAt(entry, member) : std::string_view();
    return PlausiblePos(pos, data_) ? Status::Ok : Status::Damaged;
}

}  // namespace isam
