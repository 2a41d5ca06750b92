// Records: round trip through close and reopen, room, zeroing of old bytes on disk, release and
// reuse, and the answers to calls that are programming errors.

#include <algorithm>

#include "src/store/isam/DataFormat.h"
#include "tests/store/isam/IsamFixture.h"

namespace isam::test {
namespace {

using RecordsTest = IsamTest;

// The positions noted while writing are compared after the reopen, so a record has to keep its
// position across a close, in either mode. Odd ids are stored without a member 1 key: member 0
// still finds them, while member 1 must answer KeyAbsent.
TEST_F(RecordsTest, RecordsAndKeysSurviveCloseAndReopenInBothModes) {
    std::vector<RecordPos> positions;
    {
        IndexedStore store;
        ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
        for (std::uint64_t id = 1; id <= 50; ++id) {
            // Lengths run from 3 to 150 bytes and are not all multiples of 4, so a length rounded
            // up on disk would show on reading. The letter varies as well: id 27 stores 81 times
            // 'b'.
            positions.push_back(Put(store, id, id % 2 == 0, std::string(id * 3, 'a' + id % 26)));
        }
        ASSERT_EQ(store.Close(), Status::Ok);
        EXPECT_FALSE(store.IsOpen());
    }
    for (const OpenMode mode : {OpenMode::ReadWrite, OpenMode::ReadOnly}) {
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
        for (std::uint64_t id = 1; id <= 50; ++id) {
            const bool named = id % 2 == 0;
            EXPECT_EQ(Get(store, id), MakeRecord(id, named, std::string(id * 3, 'a' + id % 26)));
            RecordPos pos = 0;
            EXPECT_EQ(store.FindEqual(1, Key1(id), pos), named ? Status::Ok : Status::KeyAbsent);
            if (named) {
                // Ids start at 1 and the vector at 0, hence id - 1.
                EXPECT_EQ(pos, positions[id - 1]);
            }
            std::uint32_t length = 0;
            ASSERT_EQ(store.RecordLength(positions[id - 1], length), Status::Ok);
            // The exact length must come back, not the rounded one: id 1 gives 258 + 3 = 261.
            EXPECT_EQ(length, kRecordHead + id * 3);
        }
    }
}

// What a record costs on disk: its length rounded up to 4 and a 16-byte header in P.dat, and 4
// bytes per key in P.idx (an index holds positions, not keys).
TEST_F(RecordsTest, ARecordCostsItsLengthAndLittleMore) {
    constexpr std::uint64_t kRecords = 2000;
    std::uint64_t empty = 0;
    {
        IndexedStore store;
        ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
        // Taken before the first record, so that what an empty store occupies is not charged to
        // the records.
        empty = std::filesystem::file_size(Dat());
        // Declared after the store and so destroyed before it; the batch was given the store's
        // address and must not outlive it.
        WriteBatch batch(&store);
        for (std::uint64_t id = 0; id < kRecords; ++id) {
            Put(store, id, true, "value " + std::to_string(id % 10));
        }
    }
    // "value " and one digit make 7 bytes, so each record is 258 + 7 = 265 bytes long.
    const std::uint64_t length = kRecordHead + 7;
    // 265 rounds up to 268, and with the 16-byte header a record may take 284 bytes, 568000 for
    // all 2000.
    EXPECT_LE(std::filesystem::file_size(Dat()) - empty, kRecords * (16 + (length + 3) / 4 * 4));
    // Two keys a record at 4 bytes each, with one byte a key and 256 bytes in all left for
    // whatever else the index holds: at most 20256 bytes.
    EXPECT_LE(std::filesystem::file_size(Idx()), 256 + kRecords * 2 * (4 + 1));
    IndexedStore store;
    ASSERT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
    for (std::uint64_t id = 0; id < kRecords; id += 97) {
        EXPECT_EQ(Get(store, id), MakeRecord(id, true, "value " + std::to_string(id % 10)));
    }
}

TEST_F(RecordsTest, NewRecordHoldsZerosOfItsLengthAndZeroLengthRecordsWork) {
    IndexedStore store;
    ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
    // 15, 16 and 17 lie on both sides of a multiple of 4, and 0 checks that an empty record still
    // gets a position of its own.
    for (const std::uint32_t length : {0U, 1U, 15U, 16U, 17U, 1000U}) {
        RecordPos pos = 0;
        ASSERT_EQ(store.NewRecord(length, pos), Status::Ok);
        EXPECT_NE(pos, 0U);
        // Starts with three bytes of 7, so a read that leaves the buffer alone or appends to it
        // fails the comparison, even for length 0.
        Bytes bytes(3, 7);
        ASSERT_EQ(store.ReadRecord(pos, bytes), Status::Ok);
        EXPECT_EQ(bytes, Bytes(length, 0)) << length;
    }
}

TEST_F(RecordsTest, LargerRewriteGivesNoRoomAndKeepsTheRecord) {
    IndexedStore store;
    ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
    RecordPos pos = 0;
    ASSERT_EQ(store.NewRecord(10, pos), Status::Ok);
    const Bytes full(10, 'x');
    ASSERT_EQ(store.WriteRecord(pos, full), Status::Ok);
    // On disk 10 bytes round up to 12, yet 11 must be refused: the limit is the length asked for,
    // not the space the rounding leaves.
    EXPECT_EQ(store.WriteRecord(pos, Bytes(11, 'y')), Status::NoRoom);
    Bytes bytes;
    ASSERT_EQ(store.ReadRecord(pos, bytes), Status::Ok);
    EXPECT_EQ(bytes, full);
    // Shrinking keeps the room: the full length fits again afterwards.
    ASSERT_EQ(store.WriteRecord(pos, Bytes(2, 'z')), Status::Ok);
    EXPECT_EQ(store.WriteRecord(pos, full), Status::Ok);
    EXPECT_EQ(store.NewRecord(kMaxRecordLength + 1, pos), Status::NoRoom);
}

// Old bytes must not stay anywhere in P.dat after a shorter rewrite or a release.
TEST_F(RecordsTest, ShrinkingRewriteAndReleaseLeaveNoOldBytesOnDisk) {
    const std::string secret = "S3CRET-PASSWORD-0123456789-S3CRET-PASSWORD";
    const auto contains = [](const Bytes& file, const std::string& text) {
        return std::search(file.begin(), file.end(), text.begin(), text.end()) != file.end();
    };
    IndexedStore store;
    ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
    RecordPos kept = 0;
    RecordPos released = 0;
    ASSERT_EQ(store.NewRecord(static_cast<std::uint32_t>(secret.size()), kept), Status::Ok);
    ASSERT_EQ(store.NewRecord(static_cast<std::uint32_t>(secret.size()), released), Status::Ok);
    const Bytes secretBytes(secret.begin(), secret.end());
    ASSERT_EQ(store.WriteRecord(kept, secretBytes), Status::Ok);
    ASSERT_EQ(store.WriteRecord(released, secretBytes), Status::Ok);
    // Shows that the search can find the text in the raw file while the store is open. Without
    // this the searches further down could pass for the wrong reason.
    ASSERT_TRUE(contains(ReadFile(Dat()), secret.substr(0, 12)));

    // These are the first three bytes of the old text, so they may stay on disk. The search below
    // therefore begins at offset 3 and looks for "RET-PASS", which only the part cut off contains.
    const Bytes shorter = {'S', '3', 'C'};
    ASSERT_EQ(store.WriteRecord(kept, shorter), Status::Ok);
    ASSERT_EQ(store.ReleaseRecord(released), Status::Ok);
    // Checked while still open: the zeros are written by the call, not at close.
    const Bytes raw = ReadFile(Dat());
    EXPECT_FALSE(contains(raw, secret.substr(3, 8)));
    EXPECT_FALSE(contains(raw, "PASSWORD"));

    Bytes bytes;
    ASSERT_EQ(store.ReadRecord(kept, bytes), Status::Ok);
    EXPECT_EQ(bytes, shorter);
    EXPECT_EQ(store.ReadRecord(released, bytes), Status::BadPosition);
}

TEST_F(RecordsTest, ReleasedSpaceIsReusedForRecordsThatFit) {
    IndexedStore store;
    ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
    RecordPos first = 0;
    RecordPos second = 0;
    ASSERT_EQ(store.NewRecord(300, first), Status::Ok);
    ASSERT_EQ(store.NewRecord(300, second), Status::Ok);
    ASSERT_EQ(store.ReleaseRecord(first), Status::Ok);
    // A second release has to fail, or the same slot could be handed out to two records later.
    EXPECT_EQ(store.ReleaseRecord(first), Status::BadPosition);
    const auto sizeBefore = std::filesystem::file_size(Dat());
    RecordPos again = 0;
    ASSERT_EQ(store.NewRecord(280, again), Status::Ok);
    // 280 bytes fit the released slot of 300, so the old position comes back and the file does not
    // grow.
    EXPECT_EQ(again, first);
    EXPECT_EQ(std::filesystem::file_size(Dat()), sizeBefore);
    Bytes bytes;
    ASSERT_EQ(store.ReadRecord(again, bytes), Status::Ok);
    EXPECT_EQ(bytes, Bytes(280, 0));
    // The room is what was asked for, not the slot's capacity.
    EXPECT_EQ(store.WriteRecord(again, Bytes(281, 1)), Status::NoRoom);
    ASSERT_EQ(store.Close(), Status::Ok);

    // The free list survives a clean close, too.
    ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
    // Released in one session and asked for in the next. The slot of `first` is in use again, so
    // `second` is the only released one that can be given out.
    ASSERT_EQ(store.ReleaseRecord(second), Status::Ok);
    ASSERT_EQ(store.Close(), Status::Ok);
    ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
    ASSERT_EQ(store.NewRecord(300, again), Status::Ok);
    EXPECT_EQ(again, second);
}

TEST_F(RecordsTest, PositionsThatNameNoLiveRecordGiveBadPosition) {
    IndexedStore store;
    ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
    RecordPos pos = 0;
    ASSERT_EQ(store.NewRecord(40, pos), Status::Ok);
    Bytes bytes;
    // Besides 0 and 8 these are places inside the live record's own space, one far beyond it, and
    // two huge values. Adding even 1 to the value with all bits set wraps to 0, so a bounds check
    // made by addition would let it through.
    for (const RecordPos bad : {RecordPos{0}, RecordPos{8}, pos + 1, pos + 16, pos + 4096,
                                ~RecordPos{0}, RecordPos{1} << 63}) {
        EXPECT_EQ(store.ReadRecord(bad, bytes), Status::BadPosition) << bad;
        EXPECT_EQ(store.WriteRecord(bad, Bytes(1)), Status::BadPosition) << bad;
        EXPECT_EQ(store.ReleaseRecord(bad), Status::BadPosition) << bad;
        // The key is well formed, so it is the position that gets refused; otherwise the index
        // would hold an entry that leads to no record.
        EXPECT_EQ(store.AddKey(0, Key0(1), bad), Status::BadPosition) << bad;
    }
}

TEST_F(RecordsTest, WrongMemberOrKeyLengthIsRefusedWithoutACrash) {
    IndexedStore store;
    ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
    const RecordPos pos = Put(store, 1, true, "x");
    struct Case {
        std::size_t member;
        std::size_t length;
    };
    // Keys are 8 bytes long in member 0 and 248 in member 1. The cases are one byte short, one too
    // long, empty, the other member's length, 249, and two members that do not exist, the last
    // being the largest index there is.
    for (const Case c : {Case{0, 7}, Case{0, 9}, Case{0, 0}, Case{1, 8}, Case{1, 249}, Case{2, 8},
                         Case{~std::size_t{0}, 8}}) {
        const Bytes key(c.length, 0);
        RecordPos found = 0;
        Bytes next;
        // Changes answer BadPosition and look-ups KeyAbsent, so a reader with a wrong key sees an
        // ordinary miss.
        EXPECT_EQ(store.AddKey(c.member, key, pos), Status::BadPosition);
        EXPECT_EQ(store.DeleteKey(c.member, key), Status::BadPosition);
        EXPECT_EQ(store.FindEqual(c.member, key, found), Status::KeyAbsent);
        EXPECT_EQ(store.FindNextGreater(c.member, key, next, found), Status::KeyAbsent);
    }
}

TEST_F(RecordsTest, ChangesToAReadOnlyOrClosedStoreAreRefused) {
    {
        IndexedStore store;
        ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
        Put(store, 1, false, "x");
    }
    const Bytes before = ReadFile(Dat());
    IndexedStore store;
    RecordPos pos = 0;
    // Nothing has been opened yet, and then even a look-up answers CannotOpen.
    EXPECT_EQ(store.NewRecord(1, pos), Status::CannotOpen);
    EXPECT_EQ(store.FindEqual(0, Key0(1), pos), Status::CannotOpen);
    ASSERT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
    // Fetches a valid position first, so that the refusals below can only come from the mode.
    ASSERT_EQ(store.FindEqual(0, Key0(1), pos), Status::Ok);
    EXPECT_EQ(store.NewRecord(1, pos), Status::ReadOnly);
    EXPECT_EQ(store.WriteRecord(pos, Bytes(1)), Status::ReadOnly);
    EXPECT_EQ(store.ReleaseRecord(pos), Status::ReadOnly);
    EXPECT_EQ(store.AddKey(0, Key0(2), pos), Status::ReadOnly);
    EXPECT_EQ(store.DeleteKey(0, Key0(1)), Status::ReadOnly);
    EXPECT_EQ(store.Close(), Status::Ok);
    // Opening, refusing the changes and closing must leave P.dat the same byte for byte.
    EXPECT_EQ(ReadFile(Dat()), before);
}

}  // namespace
}  // namespace isam::test
