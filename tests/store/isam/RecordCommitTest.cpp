// The commit of P.dat's changes. A committed journal that a killed writer left is applied at the
// next open only when every one of its pieces lies among the slots its commit entry counts, and
// that end of data lies among the file's slots: a forged or damaged journal that points
// elsewhere (the header, the journal region, past the end of data) counts for nothing. A change
// is on disk when it returns, a journal applied at open is on disk before it is cleared, and no
// change goes over one that counts but is not yet applied.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "src/store/isam/CompactFormat.h"
#include "src/store/isam/DataFormat.h"
#include "src/store/isam/IndexedStore.h"
#include "src/store/isam/RecordFile.h"
#include "tests/common/ChildProcess.h"
#include "tests/store/isam/IsamFixture.h"
#include "tests/store/isam/KillPoints.h"

namespace isam::test {
namespace {

class RecordCommitTest : public IsamTest {
  protected:
    // A new store holding record 1 with `payload`: its position.
    RecordPos StoreOne(const std::string& payload) {
        IndexedStore store;
        EXPECT_EQ(store.Create(base_, Keys()), Status::Ok);
        const RecordPos pos = Put(store, 1, true, payload);
        EXPECT_EQ(store.Close(), Status::Ok);
        return pos;
    }
};

struct Piece {
    std::uint64_t target;
    Bytes bytes;
};

// A journal in the region of `file` with these pieces and a commit entry for the end of data
// (as it is when 0), the header marked dirty as a writer leaves it.
void PlantJournal(Bytes& file, const std::vector<Piece>& pieces, std::uint64_t end = 0) {
    DataHeader header;
    ASSERT_TRUE(DecodeDataHeader(std::span(file).first<kDataHeaderSize>(), header));
    header.dirty = true;
    const std::uint64_t committed = end != 0 ? end : header.endOfData;
    EncodeDataHeader(header, std::span(file).first<kDataHeaderSize>());
    std::vector<std::uint8_t> journal;
    std::uint32_t sequence = 0;
    for (const Piece& piece : pieces) {
        EncodeJournalEntry(0x5EED, sequence++, kJournalAt + journal.size(),
                           JournalEntry{piece.target, false, piece.bytes.size(), piece.bytes},
                           journal);
    }
    EncodeJournalEntry(0x5EED, sequence, kJournalAt + journal.size(),
                       JournalEntry{committed, true, 0, {}, true}, journal);
    ASSERT_LE(journal.size(), kJournalSize);
    std::copy(journal.begin(), journal.end(), file.begin() + kJournalAt);
}

std::uint64_t EndOfData(const Bytes& file) {
    DataHeader header;
    EXPECT_TRUE(DecodeDataHeader(std::span(file).first<kDataHeaderSize>(), header));
    return header.endOfData;
}

TEST_F(RecordCommitTest, AJournalWithAPieceOutsideTheSlotsIsNotApplied) {
    const Bytes before = MakeRecord(1, true, "before");
    const Bytes after = MakeRecord(1, true, "after!");
    const RecordPos pos = StoreOne("before");
    const Bytes clean = ReadFile(Dat());
    const std::uint64_t end = EndOfData(clean);
    // The record rewritten as a writer would: its slot's header and bytes.
    CompactSlot slot;
    ASSERT_TRUE(
        ParseCompactHeader(std::span(clean).subspan(pos).first<kCompactHeaderSize>(), slot));
    slot.stamp += 100;
    Piece rewrite{pos, Bytes(kCompactHeaderSize)};
    EncodeCompactHeader(pos, slot, after, std::span(rewrite.bytes).first<kCompactHeaderSize>());
    rewrite.bytes.insert(rewrite.bytes.end(), after.begin(), after.end());
    const Bytes eight(8, 0xEE);
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        const Bytes& expected;
    };
    const Case cases[] = {
        {"every piece among the slots", {rewrite}, after},
        {"a piece over the file's header", {rewrite, {0, eight}}, before},
        {"a piece in the journal region", {rewrite, {kJournalAt + 8000, eight}}, before},
        {"a piece at the end of data", {rewrite, {end, eight}}, before},
        {"a piece running past the end of data", {rewrite, {end - 4, eight}}, before},
        {"a piece far past the end of data", {rewrite, {end + (1U << 20), eight}}, before},
    };
    for (const Case& journal : cases) {
        SCOPED_TRACE(journal.what);
        Bytes file = clean;
        PlantJournal(file, journal.pieces);
        WriteFile(Dat(), file);
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
        EXPECT_EQ(Get(store, 1), journal.expected);
        ASSERT_EQ(store.Close(), Status::Ok);
        const Bytes left = ReadFile(Dat());
        EXPECT_EQ(std::vector(left.begin(), left.begin() + 8),
                  std::vector(clean.begin(), clean.begin() + 8));
    }
}

// A commit entry whose end of data lies outside the file's slots (before them, past the file,
// between two slot boundaries) is forged or damaged: its journal is not applied, and the store
// opens as it was, without damage.
TEST_F(RecordCommitTest, AJournalCommittingAnEndOutsideTheSlotsIsNotApplied) {
    StoreOne("before");
    const Bytes clean = ReadFile(Dat());
    const std::uint64_t end = EndOfData(clean);
    struct Case {
        const char* what;
        std::uint64_t committed;
    };
    const Case cases[] = {
        {"the end as it is", end},
        {"an end before the slots", kCompactSlotsAt - 64},
        {"an end past the file", end + 4096},
        {"an end between two slot boundaries", end - 2},
    };
    for (const Case& journal : cases) {
        SCOPED_TRACE(journal.what);
        Bytes file = clean;
        PlantJournal(file, {}, journal.committed);
        WriteFile(Dat(), file);
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
        EXPECT_EQ(store.DamageGeneration(), 0U);
        EXPECT_EQ(Get(store, 1), MakeRecord(1, true, "before"));
        ASSERT_EQ(store.Close(), Status::Ok);
        EXPECT_EQ(EndOfData(ReadFile(Dat())), end);
    }
}

// A journal that commits a slot appended past the end of data: the writer that applies it at
// open puts the new end of data on disk before it clears the journal, so a kill at any point
// of that open leaves the record.
TEST_F(RecordCommitTest, AJournalAppliedAtOpenKeepsTheSlotItCommitted) {
    StoreOne("first");
    Bytes file = ReadFile(Dat());
    const Bytes index = ReadFile(Idx());
    const std::uint64_t end = EndOfData(file);
    const Bytes added = MakeRecord(2, true, "appended");
    CompactSlot slot{true, static_cast<std::uint32_t>(added.size()),
                     static_cast<std::uint32_t>((added.size() + 3) & ~std::size_t{3}),
                     static_cast<std::uint32_t>(added.size()), 1000};
    Bytes bytes(kCompactHeaderSize);
    EncodeCompactHeader(end, slot, added, std::span(bytes).first<kCompactHeaderSize>());
    bytes.insert(bytes.end(), added.begin(), added.end());
    bytes.resize(kCompactHeaderSize + slot.capacity, 0);
    file.insert(file.end(), bytes.begin(), bytes.end());
    PlantJournal(file, {}, end + bytes.size());
    const int tried = ForEachKillPoint(
        [&] {
            WriteFile(Dat(), file);
            WriteFile(Idx(), index);
            IndexedStore store;
            (void)store.Open(base_, OpenMode::ReadWrite, Keys());
            (void)store.Close();
        },
        [&](int point) {
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok) << point;
            EXPECT_EQ(Get(store, 2), added) << point;
            EXPECT_EQ(Get(store, 1), MakeRecord(1, true, "first")) << point;
        });
    EXPECT_GT(tried, 3);
}

// A record added outside a batch (only the end of data moves) is on disk when NewRecord returns:
// a writer killed right after it leaves the new slot counted.
TEST_F(RecordCommitTest, ARecordAddedAloneIsOnDiskWhenItsAdditionReturns) {
    StoreOne("first");
    const std::uint64_t end = EndOfData(ReadFile(Dat()));
    const pid_t child = testing_child::ForkWithDefaultSignals();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IndexedStore store;
        RecordPos pos = 0;
        const bool added = store.Open(base_, OpenMode::ReadWrite, Keys()) == Status::Ok &&
                           store.NewRecord(40, pos) == Status::Ok && pos == end;
        ::_exit(added ? 0 : 1);  // as a kill would: nothing closed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    IndexedStore store;
    ASSERT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
    std::uint32_t length = 0;
    EXPECT_EQ(store.RecordLength(end, length), Status::Ok);
    EXPECT_EQ(length, 40U);
}

// A change whose journal counts but whose application failed (EIO at a write of it) stays for
// the next open to apply: every later flush of that opening fails and writes nothing, and the
// next open finds that change, not a later one.
TEST_F(RecordCommitTest, NoChangeGoesOverACommittedChangeNotYetApplied) {
    const RecordPos pos = StoreOne("before");
    const Bytes clean = ReadFile(Dat());
    const Bytes index = ReadFile(Idx());
    int unapplied = 0;
    for (int call = 0;; ++call) {
        SCOPED_TRACE(call);
        WriteFile(Dat(), clean);
        WriteFile(Idx(), index);
        const int result = RunFailingAt(call, EIO, [&] {
            RecordFile file;
            int error = 0;
            if (file.Open(Dat().string(), OpenMode::ReadWrite, std::chrono::milliseconds(0),
                          error) != Status::Ok ||
                file.Rewrite(pos, MakeRecord(1, true, "first!"), 100, error) != Status::Ok ||
                file.Flush(error) != Status::Ok) {
                return 2;
            }
            if (!file.Unapplied()) {
                return 3;
            }
            if (file.Rewrite(pos, MakeRecord(1, true, "later!"), 101, error) != Status::Ok) {
                return 4;
            }
            return file.Flush(error) == Status::IoError ? 0 : 1;
        });
        if (result == -1) {
            break;
        }
        ASSERT_NE(result, -2);
        if (result == 2 || result == 3) {
            continue;
        }
        EXPECT_EQ(result, 0);
        ++unapplied;
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
        EXPECT_EQ(Get(store, 1), MakeRecord(1, true, "first!"));
    }
    EXPECT_GT(unapplied, 0);
}

}  // namespace
}  // namespace isam::test
