// A change whose write or sync fails (a full disk, an I/O error) is reported as what the disk
// then holds: Ok only when it is there, IoError only when none of it is, OutcomeUnknown when that
// cannot be told. Each write and sync of one batch (a record rewritten, one added, one removed)
// fails in turn, in a store of each layout.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "src/store/isam/IndexedStore.h"
#include "tests/store/isam/IsamFixture.h"
#include "tests/store/isam/KillPoints.h"

namespace isam::test {
namespace {

namespace fs = std::filesystem;

using WriteErrorTest = IsamTest;

enum Reported { kMade = 0, kNotMade = 1, kUnknown = 2, kOther = 3 };

// The three records the change touches, as a reader finds them.
struct State {
    Bytes first, second, added;
    bool operator==(const State&) const = default;
};

// The record of member 0 key `id`, or empty when absent.
Bytes Find(IndexedStore& store, std::uint64_t id) {
    RecordPos pos = 0;
    Bytes bytes;
    if (store.FindEqual(0, Key0(id), pos) != Status::Ok ||
        store.ReadRecord(pos, bytes) != Status::Ok) {
        return {};
    }
    return bytes;
}

State Read(const std::string& base) {
    IndexedStore store;
    EXPECT_EQ(store.Open(base, OpenMode::ReadOnly, Keys()), Status::Ok);
    return State{Find(store, 1), Find(store, 2), Find(store, 21)};
}

int Change(const std::string& base) {
    IndexedStore store;
    if (store.Open(base, OpenMode::ReadWrite, Keys()) != Status::Ok) {
        return kOther;
    }
    const Bytes rewritten = MakeRecord(1, true, "rewritten");
    const Bytes added = MakeRecord(21, true, "added");
    store.BeginBatch();
    RecordPos first = 0;
    RecordPos second = 0;
    RecordPos pos = 0;
    // Each step's own failure is the batch's: its end says.
    if (store.FindEqual(0, Key0(1), first) == Status::Ok) {
        (void)store.WriteRecord(first, rewritten);
    }
    if (store.FindEqual(0, Key0(2), second) == Status::Ok) {
        (void)store.DeleteKey(0, Key0(2));
        (void)store.ReleaseRecord(second);
    }
    if (store.NewRecord(static_cast<std::uint32_t>(added.size()), pos) == Status::Ok &&
        store.WriteRecord(pos, added) == Status::Ok) {
        (void)store.AddKey(0, Key0(21), pos);
        (void)store.AddKey(1, Key1(21), pos);
    }
    const Status ended = store.EndBatch();
    (void)store.Close();
    return ended == Status::Ok               ? kMade
           : ended == Status::IoError        ? kNotMade
           : ended == Status::OutcomeUnknown ? kUnknown
                                             : kOther;
}

TEST_F(WriteErrorTest, AFailedWriteOrSyncIsReportedAsWhatTheDiskHolds) {
    for (const char* layout : {"current", "legacy-clean"}) {
        SCOPED_TRACE(layout);
        fs::remove(Dat());
        fs::remove(Idx());
        if (std::string(layout) == "current") {
            IndexedStore store;
            ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
            for (std::uint64_t id = 1; id <= 12; ++id) {
                Put(store, id, true, std::string(id * 5, static_cast<char>('a' + id)));
            }
            ASSERT_EQ(store.Close(), Status::Ok);
        } else {
            const fs::path fixture = fs::path(BREV_ISAM_FIXTURES) / layout;
            fs::copy_file(fixture.string() + ".dat", Dat());
            fs::copy_file(fixture.string() + ".idx", Idx());
        }
        const Bytes dat = ReadFile(Dat());
        const Bytes idx = ReadFile(Idx());
        const State before = Read(base_);
        ASSERT_EQ(Change(base_), kMade);
        const State after = Read(base_);
        ASSERT_NE(before, after);
        int reported[4] = {};
        // One call fails, or every call from it on (the disk is gone: what a failed commit
        // would take back cannot be taken back either).
        for (const auto& [error, onward] :
             {std::pair{ENOSPC, false}, std::pair{EIO, false}, std::pair{EIO, true}}) {
            for (int call = 0;; ++call) {
                SCOPED_TRACE((error == EIO ? "EIO at call " : "ENOSPC at call ") +
                             std::to_string(call) + (onward ? " and on" : ""));
                WriteFile(Dat(), dat);
                WriteFile(Idx(), idx);
                const int outcome = RunFailingAt(
                    call, error, [&] { return Change(base_); }, onward);
                if (outcome == -1) {
                    break;
                }
                ASSERT_TRUE(outcome >= kMade && outcome <= kUnknown) << outcome;
                ++reported[outcome];
                const State found = Read(base_);
                if (outcome == kMade) {
                    EXPECT_EQ(found, after);
                } else if (outcome == kNotMade) {
                    EXPECT_EQ(found, before);
                } else {
                    EXPECT_TRUE(found == before || found == after);
                }
                // The next writer finds it whole too.
                IndexedStore writer;
                ASSERT_EQ(writer.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
                EXPECT_EQ(State({Find(writer, 1), Find(writer, 2), Find(writer, 21)}), found);
            }
        }
        EXPECT_GT(reported[kNotMade], 2);
        EXPECT_GT(reported[kUnknown], 0);
    }
}

}  // namespace
}  // namespace isam::test
