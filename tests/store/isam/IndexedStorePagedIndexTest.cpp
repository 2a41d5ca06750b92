// The index as mapped at open with the changes of a session held over it: look-ups, the walk
// in key order and the index written at close (whole, or only its tail after few changes) agree
// with a plain model, across reopens; a page damaged deep in P.idx is found by the look-up that
// touches it, which then answers from the records.

#include <sys/stat.h>

#include <map>
#include <optional>

#include "src/store/isam/ByteOrder.h"
#include "src/store/isam/IndexImage.h"
#include "tests/store/isam/IsamFixture.h"

namespace isam::test {
namespace {

// Enough named records for many pages of both members, and an index large enough for a writer
// to keep few changes in its tail.
constexpr std::uint64_t kCount = 2400;

class PagedIndexTest : public IsamTest {
  protected:
    // A store of the even ids below kCount, in one batch.
    void CreateEven(std::map<std::uint64_t, bool>& model) {
        IndexedStore store;
        ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
        WriteBatch batch(&store);
        for (std::uint64_t id = 0; id < kCount; id += 2) {
            Put(store, id, true, std::to_string(id));
            model[id] = true;
        }
    }
};

ino_t Inode(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

void CheckAgainst(IndexedStore& store, const std::map<std::uint64_t, bool>& model) {
    for (std::uint64_t id = 0; id < kCount + 50; ++id) {
        RecordPos pos = 0;
        const bool present = model.contains(id);
        ASSERT_EQ(store.FindEqual(1, Key1(id), pos) == Status::Ok, present) << id;
        if (present) {
            Bytes bytes;
            ASSERT_EQ(store.ReadRecord(pos, bytes), Status::Ok);
            EXPECT_EQ(bytes, MakeRecord(id, true, std::to_string(id))) << id;
        }
    }
    // Member 1 walked in key order yields exactly the model's keys, in byte order.
    std::map<Bytes, std::uint64_t> expected;
    for (const auto& [id, present] : model) {
        expected.emplace(Key1(id), id);
    }
    Bytes key(kKeyLength[1], 0);
    Bytes found;
    RecordPos pos = 0;
    auto next = expected.begin();
    while (store.FindNextGreater(1, key, found, pos) == Status::Ok) {
        ASSERT_NE(next, expected.end());
        EXPECT_EQ(found, next->first);
        key = found;
        ++next;
    }
    EXPECT_EQ(next, expected.end());
}

TEST_F(PagedIndexTest, ChangesOverTheMappedIndexMatchAModelAcrossReopens) {
    std::map<std::uint64_t, bool> model;
    CreateEven(model);
    // Each round on a freshly mapped index: delete mapped keys, add keys between them, put back
    // a key deleted in the same session. Rounds of few changes rewrite only the index's tail, in
    // place, and later rounds map the changes from there.
    struct Round {
        std::uint64_t step;
        bool inPlace;
    };
    const Round rounds[] = {{97, true}, {89, true}, {7, false}, {131, true}};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ino_t before = Inode(Idx());
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
        std::optional<WriteBatch> batch(&store);
        for (std::uint64_t id = round; id < kCount; id += rounds[round].step) {
            RecordPos pos = 0;
            if (model.erase(id) != 0) {
                ASSERT_EQ(store.FindEqual(1, Key1(id), pos), Status::Ok);
                ASSERT_EQ(store.DeleteKey(1, Key1(id)), Status::Ok);
                ASSERT_EQ(store.DeleteKey(0, Key0(id)), Status::Ok);
                ASSERT_EQ(store.DeleteKey(1, Key1(id)), Status::KeyAbsent);
                ASSERT_EQ(store.ReleaseRecord(pos), Status::Ok);
            } else {
                Put(store, id, true, std::to_string(id));
                EXPECT_EQ(store.AddKey(1, Key1(id), pos), Status::KeyExists);
                model[id] = true;
            }
        }
        const std::uint64_t again = static_cast<std::uint64_t>(round) * 14 + 7;
        if (!model.contains(again)) {
            Put(store, again, true, std::to_string(again));
            model[again] = true;
        }
        batch.reset();
        CheckAgainst(store, model);
        ASSERT_EQ(store.Close(), Status::Ok);
        EXPECT_EQ(Inode(Idx()) == before, rounds[round].inPlace);
        IndexedStore reader;
        ASSERT_EQ(reader.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
        CheckAgainst(reader, model);
    }
    // A damaged tail (the last change's key) is not mapped: the reader rebuilds.
    Bytes idx = ReadFile(Idx());
    idx.back() ^= 0x01;
    WriteFile(Idx(), idx);
    IndexedStore reader;
    ASSERT_EQ(reader.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
    CheckAgainst(reader, model);
}

// The index holds positions, found through the keys their records yield: records of the mapped
// index that take another key (a rename), move (a larger rewrite: a new record, the old one
// released) or go, over sessions that write only the index's tail, leave every look-up right.
TEST_F(PagedIndexTest, RecordsThatChangeTheirKeysOrGoKeepTheIndexInOrder) {
    std::map<std::uint64_t, bool> model;
    CreateEven(model);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ino_t before = Inode(Idx());
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
        for (std::uint64_t id = 4 + round * 2; id < kCount; id += 211) {
            if (!model.contains(id)) {
                continue;
            }
            RecordPos pos = 0;
            ASSERT_EQ(store.FindEqual(0, Key0(id), pos), Status::Ok);
            // Renamed to an odd id, in place.
            const std::uint64_t renamed = id + 1 + 2 * kCount;
            ASSERT_EQ(store.DeleteKey(0, Key0(id)), Status::Ok);
            ASSERT_EQ(store.DeleteKey(1, Key1(id)), Status::Ok);
            ASSERT_EQ(store.WriteRecord(pos, MakeRecord(renamed, true, "x")), Status::Ok);
            ASSERT_EQ(store.AddKey(0, Key0(renamed), pos), Status::Ok);
            ASSERT_EQ(store.AddKey(1, Key1(renamed), pos), Status::Ok);
            model.erase(id);
            model[renamed] = true;
        }
        for (std::uint64_t id = 10 + round * 2; id < kCount; id += 401) {
            if (!model.contains(id)) {
                continue;
            }
            // Moved: the record grows past its room.
            RecordPos old = 0;
            ASSERT_EQ(store.FindEqual(0, Key0(id), old), Status::Ok);
            const Bytes grown = MakeRecord(id, true, std::string(300, 'g'));
            RecordPos moved = 0;
            ASSERT_EQ(store.NewRecord(static_cast<std::uint32_t>(grown.size()), moved), Status::Ok);
            ASSERT_EQ(store.WriteRecord(moved, grown), Status::Ok);
            ASSERT_EQ(store.DeleteKey(0, Key0(id)), Status::Ok);
            ASSERT_EQ(store.DeleteKey(1, Key1(id)), Status::Ok);
            ASSERT_EQ(store.AddKey(0, Key0(id), moved), Status::Ok);
            ASSERT_EQ(store.AddKey(1, Key1(id), moved), Status::Ok);
            ASSERT_EQ(store.ReleaseRecord(old), Status::Ok);
        }
        ASSERT_EQ(store.Close(), Status::Ok);
        EXPECT_EQ(Inode(Idx()), before);
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            IndexedStore reader;
            ASSERT_EQ(reader.Open(base_, mode, Keys()), Status::Ok);
            for (const auto& [id, present] : model) {
                RecordPos pos = 0;
                ASSERT_EQ(reader.FindEqual(1, Key1(id), pos), Status::Ok) << id;
                ASSERT_EQ(reader.FindEqual(0, Key0(id), pos), Status::Ok) << id;
                Bytes bytes;
                ASSERT_EQ(reader.ReadRecord(pos, bytes), Status::Ok);
                ASSERT_EQ(bytes.at(0), 'R');
                EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 9), Key0(id));
            }
            std::uint64_t walked = 0;
            Bytes key(kKeyLength[1], 0);
            Bytes found;
            RecordPos pos = 0;
            while (reader.FindNextGreater(1, key, found, pos) == Status::Ok) {
                EXPECT_LT(key, found);
                key = found;
                ++walked;
            }
            EXPECT_EQ(walked, model.size());
        }
    }
}

TEST_F(PagedIndexTest, DamagedPageIsFoundBeforeItsKeysAreUsed) {
    {
        IndexedStore store;
        ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
        WriteBatch batch(&store);
        for (std::uint64_t id = 0; id < kCount; ++id) {
            Put(store, id, true, std::to_string(id));
        }
    }
    const Bytes clean = ReadFile(Idx());
    const Bytes data = ReadFile(Dat());
    IndexHeader header;
    std::size_t headerSize = 0;
    ASSERT_TRUE(DecodeIndexHeader(clean, header, headerSize));
    const std::size_t member1At = headerSize + header.counts[0] * header.width;
    const std::size_t perPage = kIndexPageSize / header.width;
    ASSERT_GT(header.counts[1], perPage + 3);
    // The low and the high byte of a position on the second page of member 1.
    for (const std::size_t offset : {std::size_t{0}, std::size_t{header.width - 1}}) {
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            SCOPED_TRACE(std::to_string(offset) + (mode == OpenMode::ReadOnly ? " ro" : " rw"));
            Bytes idx = clean;
            const std::size_t entry = member1At + (perPage + 3) * header.width;
            idx[entry + offset] ^= 0x10;
            WriteFile(Dat(), data);
            WriteFile(Idx(), idx);
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
            std::map<std::uint64_t, bool> model;
            for (std::uint64_t id = 0; id < kCount; ++id) {
                model[id] = true;
            }
            CheckAgainst(store, model);
        }
        // The writer's close left an index that opens without a rebuild and answers the same.
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
        RecordPos pos = 0;
        EXPECT_EQ(store.FindEqual(1, Key1(kCount - 1), pos), Status::Ok);
    }
}

}  // namespace
}  // namespace isam::test
