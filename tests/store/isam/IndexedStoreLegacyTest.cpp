// Stores written in the earlier layout (fixtures/legacy-*, made by that version with the test
// records of IsamFixture.h): they open in both modes with every record, and a writer's change
// leaves them in the current layout, which opens as well.

#include <map>

#include "tests/store/isam/IsamFixture.h"

namespace isam::test {
namespace {

namespace fs = std::filesystem;

// The fixtures hold records 1-12 (odd ones named), payload id * 5 letters 'a' + id; record 3
// was rewritten to "short" and record 4 released.
Bytes Expected(std::uint64_t id) {
    if (id == 4) {
        return {};
    }
    return MakeRecord(id, id % 2 == 1,
                      id == 3 ? "short" : std::string(id * 5, static_cast<char>('a' + id)));
}

class LegacyTest : public IsamTest {
  protected:
    static void CheckRecords(IndexedStore& store, std::uint64_t extra) {
        for (std::uint64_t id = 1; id <= 12; ++id) {
            EXPECT_EQ(Get(store, id), Expected(id)) << id;
            RecordPos pos = 0;
            EXPECT_EQ(store.FindEqual(1, Key1(id), pos),
                      id % 2 == 1 && id != 4 ? Status::Ok : Status::KeyAbsent)
                << id;
        }
        if (extra != 0) {
            EXPECT_EQ(Get(store, extra), MakeRecord(extra, true, "added"));
        }
    }
};

TEST_F(LegacyTest, StoresOfTheEarlierLayoutOpenAndTakeChanges) {
    for (const char* fixture : {"legacy-clean", "legacy-dirty"}) {
        SCOPED_TRACE(fixture);
        const fs::path from = fs::path(BREV_ISAM_FIXTURES) / fixture;
        fs::remove(Dat());
        fs::remove(Idx());
        fs::copy_file(from.string() + ".dat", Dat());
        fs::copy_file(from.string() + ".idx", Idx());
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
            CheckRecords(store, 0);
        }
        {
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
            Put(store, 20, true, "added");
            ASSERT_EQ(store.Close(), Status::Ok);
        }
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
            CheckRecords(store, 20);
        }
    }
}

// Damage in the earlier layout costs the records it touches too: one bit flipped at a time all
// over the data file (without its index), each record whose slot does not hold the bit is kept.
TEST_F(LegacyTest, SingleBitFlipsInTheEarlierLayoutCostOneRecordAtMost) {
    const fs::path from = fs::path(BREV_ISAM_FIXTURES) / "legacy-clean";
    const Bytes clean = ReadFile(from.string() + ".dat");
    // Where each record's slot begins (released record 4's slot counts with record 3).
    std::map<RecordPos, std::uint64_t> slots;
    {
        WriteFile(Dat(), clean);
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
        for (std::uint64_t id = 1; id <= 12; ++id) {
            RecordPos pos = 0;
            if (store.FindEqual(0, Key0(id), pos) == Status::Ok) {
                slots[pos] = id;
            }
        }
    }
    for (std::size_t bit = 3; bit < clean.size() * 8; bit += 97) {
        SCOPED_TRACE("bit " + std::to_string(bit));
        Bytes dat = clean;
        dat[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
        const auto holder = slots.upper_bound(bit / 8);
        const std::uint64_t touched = holder == slots.begin() ? 0 : std::prev(holder)->second;
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            WriteFile(Dat(), dat);
            fs::remove(Idx());
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
            for (std::uint64_t id = 1; id <= 12; ++id) {
                if (id != touched) {
                    EXPECT_EQ(Get(store, id), Expected(id)) << id;
                }
            }
        }
    }
}

}  // namespace
}  // namespace isam::test
