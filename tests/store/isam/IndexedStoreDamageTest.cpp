// Damaged files: every case opens (both modes) and keeps every record that the damage does not
// touch; whatever the damage touched reads as absent or damaged, never as something else, and
// never a crash, an unchecked length or a huge allocation (the sanitizer build runs these).

#include <functional>
#include <map>
#include <set>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/Checksum.h"
#include "src/store/isam/CompactFormat.h"
#include "src/store/isam/DataFormat.h"
#include "src/store/isam/IndexImage.h"
#include "tests/store/isam/IsamFixture.h"

namespace isam::test {
namespace {

namespace fs = std::filesystem;

using Ids = std::set<std::uint64_t>;

// Where each record's slot lies in the undamaged data file: from its position to the next one.
struct Layout {
    std::uint64_t slotsAt = kDataHeaderSize;
    std::map<std::uint64_t, std::uint64_t> idAt;    // position by id
    std::map<std::uint64_t, std::uint64_t> idFrom;  // id by position
    std::uint64_t end = 0;

    // The records whose slots hold any of the bytes [from, to).
    Ids Touching(std::uint64_t from, std::uint64_t to) const {
        Ids ids;
        for (auto it = idFrom.begin(); it != idFrom.end(); ++it) {
            const auto next = std::next(it);
            const std::uint64_t slotEnd = next == idFrom.end() ? end : next->first;
            if (it->first < to && from < slotEnd) {
                ids.insert(it->second);
            }
        }
        return ids;
    }
    std::uint64_t SlotEnd(std::uint64_t id) const {
        const auto next = idFrom.upper_bound(idAt.at(id));
        return next == idFrom.end() ? end : next->first;
    }
};

// A damage: changes the files and names the records it may cost.
using Damage = std::function<Ids(Bytes& dat, Bytes& idx, const Layout& layout)>;

struct DamageCase {
    std::string name;
    bool dirty;  // damage a store left dirty, so that open reads every slot
    Damage damage;
};

Ids Flip(Bytes& bytes, const Layout& layout, std::size_t at, std::uint8_t mask = 0x04) {
    if (at >= bytes.size()) {
        return {};
    }
    bytes[at] ^= mask;
    return layout.Touching(at, at + 1);
}

Ids Zero(Bytes& bytes, const Layout& layout, std::size_t from, std::size_t length) {
    const std::size_t to = std::min(bytes.size(), from + length);
    std::fill(bytes.begin() + std::min(from, to), bytes.begin() + to, 0);
    return layout.Touching(from, to);
}

Ids Truncate(Bytes& bytes, const Layout& layout, std::size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return layout.Touching(size, ~std::uint64_t{0});
}

// Rewrites the data file header with a valid check around changed fields.
void SetHeader(Bytes& dat, const std::function<void(DataHeader&)>& change) {
    DataHeader header;
    ASSERT_TRUE(DecodeDataHeader(std::span(dat).first<kDataHeaderSize>(), header));
    change(header);
    EncodeDataHeader(header, std::span(dat).first<kDataHeaderSize>());
}

// Rewrites the slot header of a record with a valid check: a live slot of that room.
void SetSlot(Bytes& dat, std::uint64_t pos, std::uint32_t room) {
    EncodeCompactHeader(pos, CompactSlot{true, room, RoundUp4(room), 0, 1}, {},
                        std::span(dat).subspan(pos).first<kCompactHeaderSize>());
}

// An index whose checks pass but whose positions name no slot: four keys inside the first slot,
// and a free slot there too.
void ForgeIndex(const Bytes& dat, Bytes& idx) {
    DataHeader data;
    ASSERT_TRUE(DecodeDataHeader(std::span(dat).first<kDataHeaderSize>(), data));
    idx.assign(kIndexHeaderSize, 0);
    for (std::uint64_t id = 1; id <= 4; ++id) {
        idx.resize(idx.size() + 4);
        PutU32(idx.data() + idx.size() - 4,
               static_cast<std::uint32_t>((SlotsStart(data.version) + 4 * id) / 4));
    }
    const std::uint64_t check = PageCheck(0, 0, std::span(idx).subspan(kIndexHeaderSize, 16));
    idx.resize(idx.size() + 8);
    PutU64(idx.data() + idx.size() - 8, check);
    const std::size_t tailAt = idx.size();
    idx.resize(tailAt + 16 + kFreeEntrySize, 0);
    PutU32(idx.data() + tailAt, 1);
    PutU64(idx.data() + tailAt + 16, SlotsStart(data.version) + 8);
    IndexHeader header;
    header.identity = data.identity;
    header.generation = data.generation;
    header.endOfData = data.endOfData;
    header.baseEnd = data.endOfData;
    header.counts[0] = 4;
    header.tailAt = tailAt;
    header.tailCheck = Checksum(std::span(idx).subspan(tailAt), 0);
    EncodeIndexHeader(header, std::span(idx).first<kIndexHeaderSize>());
}

class DamageTest : public IsamTest {
  protected:
    static constexpr std::uint64_t kCount = 40;

    static Bytes Payload(std::uint64_t id) {
        return MakeRecord(id, id % 2 == 1,
                          std::string(id * 7 % 300, static_cast<char>('a' + id % 26)));
    }

    void MakeStore(const std::string& base, bool dirty) {
        fs::remove(base + ".dat");
        fs::remove(base + ".idx");
        IndexedStore store;
        ASSERT_EQ(store.Create(base, Keys()), Status::Ok);
        for (std::uint64_t id = 1; id <= kCount; ++id) {
            const Bytes record = Payload(id);
            RecordPos pos = 0;
            ASSERT_EQ(store.NewRecord(static_cast<std::uint32_t>(record.size()), pos), Status::Ok);
            ASSERT_EQ(store.WriteRecord(pos, record), Status::Ok);
            ASSERT_EQ(store.AddKey(0, Key0(id), pos), Status::Ok);
            if (id % 2 == 1) {
                ASSERT_EQ(store.AddKey(1, Key1(id), pos), Status::Ok);
            }
        }
        if (dirty) {
            // The files as a kill leaves them: copied while the store is open.
            fs::copy_file(base + ".dat", dir_ / "copy.dat");
            fs::copy_file(base + ".idx", dir_ / "copy.idx");
            store.Close();
            fs::rename(dir_ / "copy.dat", base + ".dat");
            fs::rename(dir_ / "copy.idx", base + ".idx");
        }
    }

    Layout LayoutOf() {
        Layout layout;
        IndexedStore store;
        EXPECT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
        for (std::uint64_t id = 1; id <= kCount; ++id) {
            RecordPos pos = 0;
            EXPECT_EQ(store.FindEqual(0, Key0(id), pos), Status::Ok);
            layout.idAt[id] = pos;
            layout.idFrom[pos] = id;
        }
        layout.slotsAt = layout.idFrom.begin()->first;
        layout.end = fs::file_size(Dat());
        return layout;
    }

    // Every record not in `lost` reads back whole; the others are absent or damaged.
    static void ExpectKept(IndexedStore& store, const Ids& lost) {
        for (std::uint64_t id = 1; id <= kCount; ++id) {
            RecordPos pos = 0;
            const Status found = store.FindEqual(0, Key0(id), pos);
            Bytes bytes;
            const Status read = found == Status::Ok ? store.ReadRecord(pos, bytes) : found;
            if (!lost.contains(id)) {
                EXPECT_EQ(read, Status::Ok) << id;
                EXPECT_EQ(bytes, Payload(id)) << id;
                if (id % 2 == 1) {
                    EXPECT_EQ(store.FindEqual(1, Key1(id), pos), Status::Ok) << id;
                }
            } else if (read == Status::Ok) {
                EXPECT_EQ(bytes, Payload(id)) << id;
            }
        }
    }

    static void Exercise(IndexedStore& store, OpenMode mode) {
        for (std::size_t member = 0; member < kMemberCount; ++member) {
            Bytes key(kKeyLength[member], 0);
            Bytes found;
            RecordPos pos = 0;
            int steps = 0;
            while (store.FindNextGreater(member, key, found, pos) == Status::Ok && ++steps < 1000) {
                key = found;
                Bytes bytes;
                std::uint32_t length = 0;
                (void)store.ReadRecord(pos, bytes);
                (void)store.RecordLength(pos, length);
            }
        }
        if (mode == OpenMode::ReadWrite) {
            RecordPos pos = 0;
            ASSERT_EQ(store.NewRecord(300, pos), Status::Ok);
            ASSERT_EQ(store.WriteRecord(pos, MakeRecord(99, true, "after damage")), Status::Ok);
            ASSERT_EQ(store.AddKey(0, Key0(99), pos), Status::Ok);
        }
        EXPECT_EQ(store.Close(), Status::Ok);
    }

    // Opens the damaged files read-only, then for writing (which repairs what it can and adds a
    // record), then read-only again: every time every untouched record is there.
    void CheckCase(const Bytes& dat, const Bytes& idx, const Ids& lost) {
        WriteFile(Dat(), dat);
        fs::remove(Idx());
        if (!idx.empty()) {
            WriteFile(Idx(), idx);
        }
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite, OpenMode::ReadOnly}) {
            SCOPED_TRACE(mode == OpenMode::ReadOnly ? "read-only" : "writer");
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
            ExpectKept(store, lost);
            Exercise(store, mode);
        }
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
        EXPECT_EQ(Get(store, 99), MakeRecord(99, true, "after damage"));
    }
};

TEST_F(DamageTest, EachDamageCostsTheRecordsItTouchesAndNoOthers) {
    std::vector<DamageCase> cases = {
        {"data empty", false, [](Bytes& d, Bytes&, const Layout& l) { return Truncate(d, l, 0); }},
        {"data header cut", false,
         [](Bytes& d, Bytes&, const Layout& l) { return Truncate(d, l, 40); }},
        {"data cut after the header", false,
         [](Bytes& d, Bytes&, const Layout& l) { return Truncate(d, l, l.slotsAt); }},
        {"data one byte short", false,
         [](Bytes& d, Bytes&, const Layout& l) { return Truncate(d, l, d.size() - 1); }},
        {"data one byte short, dirty", true,
         [](Bytes& d, Bytes&, const Layout& l) { return Truncate(d, l, d.size() - 1); }},
        {"data cut inside a slot", false,
         [](Bytes& d, Bytes&, const Layout& l) { return Truncate(d, l, l.idAt.at(20) + 40); }},
        {"data cut at a slot's start", true,
         [](Bytes& d, Bytes&, const Layout& l) { return Truncate(d, l, l.idAt.at(30)); }},
        {"a page of zeros over the header", false,
         [](Bytes& d, Bytes&, const Layout& l) { return Zero(d, l, 0, 4096); }},
        {"a page of zeros in the middle", false,
         [](Bytes& d, Bytes&, const Layout& l) { return Zero(d, l, 8192, 4096); }},
        {"a page of zeros in the middle, dirty", true,
         [](Bytes& d, Bytes&, const Layout& l) { return Zero(d, l, 8192, 4096); }},
        {"end of data past the file", false,
         [](Bytes& d, Bytes&, const Layout&) {
             SetHeader(d, [](DataHeader& h) { h.endOfData = 1ULL << 60; });
             return Ids{};
         }},
        {"end of data not on a slot boundary", false,
         [](Bytes& d, Bytes&, const Layout& l) {
             SetHeader(d, [](DataHeader& h) { h.endOfData -= 8; });
             return Ids{l.idFrom.rbegin()->second};
         }},
        {"end of data inside a slot, dirty", true,
         [](Bytes& d, Bytes&, const Layout& l) {
             SetHeader(d, [](DataHeader& h) { h.endOfData -= 16; });
             return Ids{l.idFrom.rbegin()->second};
         }},
        {"bytes after the end of data", false,
         [](Bytes& d, Bytes&, const Layout&) {
             d.resize(d.size() + 100, 0xAB);
             return Ids{};
         }},
        {"torn append after the end of data, dirty", true,
         [](Bytes& d, Bytes&, const Layout&) {
             d.resize(d.size() + 4000, 0x5A);
             return Ids{};
         }},
        {"slot capacity beyond the data, clean", false,
         [](Bytes& d, Bytes&, const Layout& l) {
             SetSlot(d, l.idAt.at(5), 1U << 20);
             return Ids{5};
         }},
        {"slot capacity beyond the data, dirty", true,
         [](Bytes& d, Bytes&, const Layout& l) {
             SetSlot(d, l.idAt.at(5), 1U << 20);
             return Ids{5};
         }},
        {"slot capacity beyond the limit, dirty", true,
         [](Bytes& d, Bytes&, const Layout& l) {
             SetSlot(d, l.idAt.at(7), kMaxRecordLength + 4);
             return Ids{7};
         }},
        {"record length field, dirty", true,
         [](Bytes& d, Bytes&, const Layout& l) {
             PutU32(d.data() + l.idAt.at(9) + 4, 0xFFFFFFFFU);
             return Ids{9};
         }},
        {"index missing", false,
         [](Bytes&, Bytes& i, const Layout&) {
             i.clear();
             return Ids{};
         }},
        {"index header cut", false,
         [](Bytes&, Bytes& i, const Layout&) {
             i.resize(30);
             return Ids{};
         }},
        {"index body cut", false,
         [](Bytes&, Bytes& i, const Layout&) {
             i.resize(i.size() - 9);
             return Ids{};
         }},
        {"index count", false,
         [](Bytes&, Bytes& i, const Layout&) {
             i[41] ^= 0x80;
             return Ids{};
         }},
        {"index longer", false,
         [](Bytes&, Bytes& i, const Layout&) {
             i.resize(i.size() + 256, 0);
             return Ids{};
         }},
        {"index zeroed", false,
         [](Bytes&, Bytes& i, const Layout&) {
             std::fill(i.begin(), i.end(), 0);
             return Ids{};
         }},
    };
    // Every byte of the data header, each record's slot header and a byte inside each record.
    for (std::size_t at = 0; at < kDataHeaderSize; at += 3) {
        cases.push_back({"data header byte " + std::to_string(at), at % 2 == 0,
                         [at](Bytes& d, Bytes&, const Layout& l) { return Flip(d, l, at); }});
    }
    for (std::uint64_t id = 1; id <= kCount; id += 5) {
        for (const std::uint64_t offset :
             {std::uint64_t{1}, std::uint64_t{13}, std::uint64_t{40}}) {
            cases.push_back({"record " + std::to_string(id) + " byte " + std::to_string(offset),
                             id % 2 == 0, [id, offset](Bytes& d, Bytes&, const Layout& l) {
                                 return Flip(d, l, l.idAt.at(id) + offset);
                             }});
        }
    }
    // Every 97th byte of the index.
    for (std::size_t at = 0; at < 2000; at += 97) {
        cases.push_back(
            {"index byte " + std::to_string(at), false, [at](Bytes&, Bytes& i, const Layout&) {
                 if (at < i.size()) {
                     i[at] ^= 0x20;
                 }
                 return Ids{};
             }});
    }
    // The undamaged files, clean and dirty, made once.
    std::pair<Bytes, Bytes> stores[2];
    Layout layouts[2];
    for (const bool dirty : {false, true}) {
        MakeStore(base_, dirty);
        stores[dirty] = {ReadFile(Dat()), ReadFile(Idx())};
        layouts[dirty] = LayoutOf();
        WriteFile(Dat(), stores[dirty].first);
        WriteFile(Idx(), stores[dirty].second);
    }
    ASSERT_GT(layouts[0].end, 3 * 4096U);
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto [dat, idx] = stores[c.dirty];
        const Ids lost = c.damage(dat, idx, layouts[c.dirty]);
        CheckCase(dat, idx, lost);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// An index copied from another store made by the same steps (same generation and end of data),
// and an index whose checks pass but whose positions name no slot: the first is not believed;
// with the second nothing reads wrong bytes.
TEST_F(DamageTest, IndexOfAnotherStoreOrWithForgedPositions) {
    const std::string other = (dir_ / "other").string();
    MakeStore(other, false);
    MakeStore(base_, false);
    {
        // The other store's records carry other payloads under the same keys.
        IndexedStore store;
        ASSERT_EQ(store.Open(other, OpenMode::ReadWrite, Keys()), Status::Ok);
        RecordPos pos = 0;
        ASSERT_EQ(store.FindEqual(0, Key0(1), pos), Status::Ok);
        ASSERT_EQ(store.ReleaseRecord(pos), Status::Ok);
    }
    const Bytes dat = ReadFile(Dat());
    CheckCase(dat, ReadFile(other + ".idx"), {});
    MakeStore(base_, false);
    Bytes forged;
    ForgeIndex(ReadFile(Dat()), forged);
    WriteFile(Idx(), forged);
    for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
        for (std::uint64_t id = 1; id <= kCount; ++id) {
            RecordPos pos = 0;
            Bytes bytes;
            if (store.FindEqual(0, Key0(id), pos) == Status::Ok &&
                store.ReadRecord(pos, bytes) == Status::Ok) {
                EXPECT_EQ(bytes, Payload(id)) << id;
            }
        }
        Exercise(store, mode);
    }
}

// P.idx without its P.dat holds no record: it is no store, and a new one replaces it.
TEST_F(DamageTest, LoneIndexIsNoStore) {
    MakeStore(base_, false);
    fs::remove(Dat());
    for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
        IndexedStore store;
        EXPECT_EQ(store.Open(base_, mode, Keys()), Status::CannotOpen);
    }
    IndexedStore store;
    ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
    EXPECT_TRUE(Get(store, 1).empty());
    Exercise(store, OpenMode::ReadWrite);
}

// The data file without its index, one bit flipped at a time all over it: the store opens and
// keeps every record whose slot does not hold the bit.
TEST_F(DamageTest, SingleBitFlipsAnywhereInTheDataCostOneRecordAtMost) {
    MakeStore(base_, false);
    const Bytes clean = ReadFile(Dat());
    const Layout layout = LayoutOf();
    for (std::size_t bit = 5; bit < clean.size() * 8; bit += 4801) {
        SCOPED_TRACE("bit " + std::to_string(bit));
        Bytes dat = clean;
        const Ids lost = Flip(dat, layout, bit / 8, static_cast<std::uint8_t>(1U << (bit % 8)));
        ASSERT_LE(lost.size(), 1U);
        CheckCase(dat, {}, lost);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// A record whose bytes are damaged reads as Damaged, or is not found when a look-up came upon it
// and rebuilt the index from the records; the others stay readable.
TEST_F(DamageTest, DamagedRecordIsReportedAndTheRestStayReadable) {
    for (const bool dirty : {false, true}) {
        SCOPED_TRACE(dirty ? "dirty" : "clean");
        MakeStore(base_, dirty);
        IndexedStore probe;
        ASSERT_EQ(probe.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
        RecordPos first = 0;
        ASSERT_EQ(probe.FindEqual(0, Key0(1), first), Status::Ok);
        probe.Close();
        Bytes dat = ReadFile(Dat());
        dat[first + kCompactHeaderSize + 1] ^= 0x04;
        WriteFile(Dat(), dat);
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
        Bytes bytes;
        RecordPos pos = 0;
        if (store.FindEqual(0, Key0(1), pos) == Status::Ok) {
            EXPECT_EQ(store.ReadRecord(pos, bytes), Status::Damaged);
        }
        // The slot is kept, not handed out again.
        EXPECT_EQ(store.ReadRecord(first, bytes), Status::Damaged);
        EXPECT_EQ(store.WriteRecord(first, Bytes(1)), Status::Damaged);
        for (std::uint64_t id = 2; id <= kCount; ++id) {
            EXPECT_FALSE(Get(store, id).empty()) << id;
        }
        RecordPos added = 0;
        ASSERT_EQ(store.NewRecord(10, added), Status::Ok);
        EXPECT_NE(added, first);
    }
}

// A reader meets damage when it comes upon it; a writer meets all of it at open, before it can
// write an index that no longer names the damaged record.
TEST_F(DamageTest, AWriterMeetsDamageAtOpenWhereverItLies) {
    MakeStore(base_, false);
    RecordPos first = 0;
    {
        IndexedStore probe;
        ASSERT_EQ(probe.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
        ASSERT_EQ(probe.FindEqual(0, Key0(1), first), Status::Ok);
    }
    Bytes dat = ReadFile(Dat());
    dat[first + kCompactHeaderSize + 1] ^= 0x04;
    WriteFile(Dat(), dat);
    for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
        const bool writer = mode == OpenMode::ReadWrite;
        SCOPED_TRACE(writer ? "writer" : "reader");
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
        EXPECT_EQ(store.DamageGeneration() != 0, writer);
        const std::vector<DamagedRecord> damaged = store.DamagedRecords();
        ASSERT_EQ(damaged.size(), writer ? 1U : 0U);
        if (writer) {
            EXPECT_EQ(damaged[0].pos, first);
        }
    }
}

}  // namespace
}  // namespace isam::test
