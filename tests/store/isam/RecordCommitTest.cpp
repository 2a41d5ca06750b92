// A committed journal that a killed writer left is applied at the next open only when every one
// of its pieces lies among the slots its commit entry counts: a forged or damaged piece that
// points elsewhere (the header, the journal region, past the end of data) makes the whole
// journal count for nothing.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "src/store/isam/CompactFormat.h"
#include "src/store/isam/DataFormat.h"
#include "src/store/isam/IndexedStore.h"
#include "tests/store/isam/IsamFixture.h"

namespace isam::test {
namespace {

using RecordCommitTest = IsamTest;

struct Piece {
    std::uint64_t target;
    Bytes bytes;
};

// A journal in the region of `file` with these pieces and a commit entry for the end of data as
// it is, the header marked dirty as a writer leaves it.
void PlantJournal(Bytes& file, const std::vector<Piece>& pieces) {
    DataHeader header;
    ASSERT_TRUE(DecodeDataHeader(std::span(file).first<kDataHeaderSize>(), header));
    header.dirty = true;
    EncodeDataHeader(header, std::span(file).first<kDataHeaderSize>());
    std::vector<std::uint8_t> journal;
    std::uint32_t sequence = 0;
    for (const Piece& piece : pieces) {
        EncodeJournalEntry(0x5EED, sequence++, kJournalAt + journal.size(),
                           JournalEntry{piece.target, false, piece.bytes.size(), piece.bytes},
                           journal);
    }
    EncodeJournalEntry(0x5EED, sequence, kJournalAt + journal.size(),
                       JournalEntry{header.endOfData, true, 0, {}, true}, journal);
    ASSERT_LE(journal.size(), kJournalSize);
    std::copy(journal.begin(), journal.end(), file.begin() + kJournalAt);
}

TEST_F(RecordCommitTest, AJournalWithAPieceOutsideTheSlotsIsNotApplied) {
    const Bytes before = MakeRecord(1, true, "before");
    const Bytes after = MakeRecord(1, true, "after!");
    RecordPos pos = 0;
    {
        IndexedStore store;
        ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
        pos = Put(store, 1, true, "before");
        ASSERT_EQ(store.Close(), Status::Ok);
    }
    const Bytes clean = ReadFile(Dat());
    DataHeader header;
    ASSERT_TRUE(DecodeDataHeader(std::span(clean).first<kDataHeaderSize>(), header));
    const std::uint64_t end = header.endOfData;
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

}  // namespace
}  // namespace isam::test
