// Damaged files: every case opens to Damaged or to a usable store, never a crash, an
// unchecked length or a huge allocation (the sanitizer build runs these).

#include <functional>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/DataFormat.h"
#include "src/store/isam/IndexFile.h"
#include "tests/store/isam/IsamFixture.h"

namespace isam::test {
namespace {

namespace fs = std::filesystem;

enum class Expect {
    Damaged,     // open refuses
    Intact,      // opens and holds every record
    Survivable,  // opens or refuses; whatever opens reads without harm
};

struct DamageCase {
    const char* name;
    bool dirty;  // damage a store left dirty, so that open reads every slot
    std::function<void(Bytes& dat, Bytes& idx)> damage;
    Expect expect;
};

void Flip(Bytes& bytes, std::size_t at, std::uint8_t mask = 0x04) {
    if (at < bytes.size()) {
        bytes[at] ^= mask;
    }
}

void Truncate(Bytes& bytes, std::size_t size) {
    bytes.resize(std::min(size, bytes.size()));
}

// Rewrites the data file header with a valid check around changed fields.
void SetHeader(Bytes& dat, const std::function<void(DataHeader&)>& change) {
    DataHeader header;
    ASSERT_TRUE(DecodeDataHeader(std::span(dat).first<kDataHeaderSize>(), header));
    change(header);
    EncodeDataHeader(header, std::span(dat).first<kDataHeaderSize>());
}

// Rewrites the first slot header with a valid check.
void SetFirstSlot(Bytes& dat, std::uint32_t room, std::uint32_t capacity) {
    EncodeSlotHeader(kDataHeaderSize, SlotHeader{kLiveTag, room, capacity},
                     std::span(dat).subspan(kDataHeaderSize).first<kSlotHeaderSize>());
}

// An index whose checks pass but whose positions name no slot.
void ForgeIndex(const Bytes& dat, Bytes& idx) {
    DataHeader header;
    ASSERT_TRUE(DecodeDataHeader(std::span(dat).first<kDataHeaderSize>(), header));
    KeyIndex index;
    for (std::uint64_t id = 1; id <= 4; ++id) {
        ASSERT_EQ(index.Add(0, Key0(id), kDataHeaderSize + 16 * id), Status::Ok);
    }
    index.AddFree(kDataHeaderSize + 32, 0);
    idx = EncodeIndex(index, header);
}

class DamageTest : public IsamTest {
  protected:
    static constexpr std::uint64_t kCount = 12;

    void MakeStore(bool dirty) {
        fs::remove(Dat());
        fs::remove(Idx());
        IndexedStore store;
        ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
        for (std::uint64_t id = 1; id <= kCount; ++id) {
            Put(store, id, id % 2 == 1, std::string(id * 5, 'p'));
        }
        RecordPos pos = 0;
        ASSERT_EQ(store.FindEqual(0, Key0(3), pos), Status::Ok);
        ASSERT_EQ(store.WriteRecord(pos, MakeRecord(3, true, "short")), Status::Ok);
        if (dirty) {
            // The files as a kill leaves them: copied while the store is open.
            fs::copy_file(Dat(), dir_ / "copy.dat");
            fs::copy_file(Idx(), dir_ / "copy.idx");
            store.Close();
            fs::rename(dir_ / "copy.dat", Dat());
            fs::rename(dir_ / "copy.idx", Idx());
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
            if (store.NewRecord(300, pos) == Status::Ok) {
                (void)store.WriteRecord(pos, MakeRecord(99, true, "after damage"));
                (void)store.AddKey(0, Key0(99), pos);
            }
        }
        (void)store.Close();
    }
};

TEST_F(DamageTest, DamagedFilesGiveDamagedOrARebuiltStore) {
    const DamageCase cases[] = {
        {"data empty", false, [](Bytes& d, Bytes&) { d.clear(); }, Expect::Damaged},
        {"data header cut", false, [](Bytes& d, Bytes&) { Truncate(d, 40); }, Expect::Damaged},
        {"data cut after the header", false, [](Bytes& d, Bytes&) { Truncate(d, 64); },
         Expect::Damaged},
        {"data cut in the last slot", false, [](Bytes& d, Bytes&) { Truncate(d, d.size() - 1); },
         Expect::Damaged},
        {"data magic", false, [](Bytes& d, Bytes&) { Flip(d, 0); }, Expect::Damaged},
        {"data flags", false, [](Bytes& d, Bytes&) { Flip(d, 12, 0x01); }, Expect::Damaged},
        {"data header check", false, [](Bytes& d, Bytes&) { Flip(d, 60); }, Expect::Damaged},
        {"end of data past the file", false,
         [](Bytes& d, Bytes&) { SetHeader(d, [](DataHeader& h) { h.endOfData = 1ULL << 60; }); },
         Expect::Damaged},
        {"end of data not on a slot boundary", false,
         [](Bytes& d, Bytes&) { SetHeader(d, [](DataHeader& h) { h.endOfData -= 8; }); },
         Expect::Damaged},
        {"end of data inside a slot, dirty", true,
         [](Bytes& d, Bytes&) { SetHeader(d, [](DataHeader& h) { h.endOfData -= 16; }); },
         Expect::Damaged},
        {"bytes after the end of data", false,
         [](Bytes& d, Bytes&) { d.resize(d.size() + 100, 0xAB); }, Expect::Intact},
        {"torn append after the end of data, dirty", true,
         [](Bytes& d, Bytes&) { d.resize(d.size() + 4000, 0x5A); }, Expect::Intact},
        {"slot header check, clean", false, [](Bytes& d, Bytes&) { Flip(d, 64 + 5); },
         Expect::Survivable},
        {"slot header check, dirty", true, [](Bytes& d, Bytes&) { Flip(d, 64 + 5); },
         Expect::Damaged},
        {"slot capacity beyond the data, dirty", true,
         [](Bytes& d, Bytes&) { SetFirstSlot(d, 10, 1U << 20); }, Expect::Damaged},
        {"slot capacity beyond the limit, dirty", true,
         [](Bytes& d, Bytes&) { SetFirstSlot(d, 10, 0xFFFFFFF0U); }, Expect::Damaged},
        {"slot capacity beyond the data, clean", false,
         [](Bytes& d, Bytes&) { SetFirstSlot(d, 10, 1U << 20); }, Expect::Survivable},
        {"record bytes, clean", false, [](Bytes& d, Bytes&) { Flip(d, 64 + 16 + 16 + 3); },
         Expect::Survivable},
        {"record bytes, dirty", true, [](Bytes& d, Bytes&) { Flip(d, 64 + 16 + 16 + 3); },
         Expect::Survivable},
        {"record length field, dirty", true,
         [](Bytes& d, Bytes&) { PutU32(d.data() + 64 + 16 + 8, 0xFFFFFFFFU); }, Expect::Survivable},
        {"index missing", false, [](Bytes&, Bytes& i) { i.clear(); }, Expect::Intact},
        {"index header cut", false, [](Bytes&, Bytes& i) { Truncate(i, 30); }, Expect::Intact},
        {"index body cut", false, [](Bytes&, Bytes& i) { Truncate(i, i.size() - 9); },
         Expect::Intact},
        {"index count", false, [](Bytes&, Bytes& i) { Flip(i, 33, 0x80); }, Expect::Intact},
        {"index key", false, [](Bytes&, Bytes& i) { Flip(i, 64 + 3); }, Expect::Intact},
        {"index position", false, [](Bytes&, Bytes& i) { Flip(i, 64 + 8 + 6); }, Expect::Intact},
        {"index longer", false, [](Bytes&, Bytes& i) { i.resize(i.size() + 256, 0); },
         Expect::Intact},
        {"index forged with positions inside slots", false,
         [](Bytes& d, Bytes& i) { ForgeIndex(d, i); }, Expect::Survivable},
    };
    // The undamaged files, clean and dirty, made once.
    std::pair<Bytes, Bytes> stores[2];
    for (const bool dirty : {false, true}) {
        MakeStore(dirty);
        stores[dirty] = {ReadFile(Dat()), ReadFile(Idx())};
    }
    for (const DamageCase& c : cases) {
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            SCOPED_TRACE(std::string(c.name) + (mode == OpenMode::ReadOnly ? " (ro)" : " (rw)"));
            auto [dat, idx] = stores[c.dirty];
            c.damage(dat, idx);
            WriteFile(Dat(), dat);
            fs::remove(Idx());
            if (!idx.empty()) {
                WriteFile(Idx(), idx);
            }
            IndexedStore store;
            const Status status = store.Open(base_, mode, Keys());
            switch (c.expect) {
                case Expect::Damaged:
                    EXPECT_EQ(status, Status::Damaged);
                    EXPECT_FALSE(store.IsOpen());
                    break;
                case Expect::Intact:
                    ASSERT_EQ(status, Status::Ok);
                    for (std::uint64_t id = 1; id <= kCount; ++id) {
                        EXPECT_EQ(Get(store, id).size(),
                                  id == 3 ? kRecordHead + 5 : kRecordHead + id * 5)
                            << id;
                    }
                    break;
                case Expect::Survivable:
                    EXPECT_TRUE(status == Status::Ok || status == Status::Damaged)
                        << static_cast<int>(status);
                    break;
            }
            if (status == Status::Ok) {
                Exercise(store, mode);
            }
        }
    }
}

// A record whose bytes are damaged reads as Damaged; the others stay readable.
TEST_F(DamageTest, DamagedRecordIsReportedAndTheRestStayReadable) {
    for (const bool dirty : {false, true}) {
        SCOPED_TRACE(dirty ? "dirty" : "clean");
        MakeStore(dirty);
        IndexedStore probe;
        ASSERT_EQ(probe.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
        RecordPos first = 0;
        ASSERT_EQ(probe.FindEqual(0, Key0(1), first), Status::Ok);
        probe.Close();
        // The same byte of both copies, whichever is live.
        Bytes dat = ReadFile(Dat());
        const std::uint32_t capacity = GetU32(dat.data() + first + 8);
        Flip(dat, first + kSlotHeaderSize + kCopyHeaderSize + 1);
        Flip(dat, first + kSlotHeaderSize + CopySize(capacity) + kCopyHeaderSize + 1);
        WriteFile(Dat(), dat);
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
        Bytes bytes;
        RecordPos pos = 0;
        if (store.FindEqual(0, Key0(1), pos) == Status::Ok) {
            EXPECT_EQ(store.ReadRecord(pos, bytes), Status::Damaged);
        } else {
            // The rebuild cannot read its keys; the slot is kept, not handed out again.
            EXPECT_TRUE(dirty);
            EXPECT_EQ(store.ReadRecord(first, bytes), Status::Damaged);
        }
        EXPECT_EQ(store.WriteRecord(first, Bytes(1)), Status::Damaged);
        for (std::uint64_t id = 2; id <= kCount; ++id) {
            EXPECT_FALSE(Get(store, id).empty()) << id;
        }
    }
}

}  // namespace
}  // namespace isam::test
