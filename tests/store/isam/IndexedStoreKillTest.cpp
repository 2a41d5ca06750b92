// A writer killed with SIGKILL at a random point, and at every sync, link, rename and truncation
// in turn: the store reopens (read-only and for writing) with every step whose calls returned,
// and the step in flight is either absent or whole, never torn. When the steps run in batches,
// a batch counts only once it ended, and then whole.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>

#include "src/store/isam/FileIo.h"
#include "tests/common/ChildProcess.h"
#include "tests/store/isam/IsamFixture.h"
#include "tests/store/isam/KillPoints.h"

namespace isam::test {
namespace {

// Step i: a new record i (version 0) with its keys; from step 2 a rewrite of record i/2 to its
// next version; every fourth step from 8 the release of record i/4 and its keys (its slot is
// then reused by a later step).
std::uint32_t Room(std::uint64_t id) {
    // The longest payload is 39 + 40 = 79 letters, so 80 bytes past kRecordHead hold any version
    // of it. The id % 5 part spreads the rooms over five sizes, 80 to 280, so released slots and
    // the records that come later differ in size.
    return kRecordHead + 80 + (id % 5) * 50;
}

// Version 0 has 40 to 79 letters and later versions 0 to 39, so a rewrite changes both length and
// letter. Record 3 goes from 21 + 40 = 61 times 'd' to 34 times 'e'; a mix of two versions
// therefore equals neither.
std::string Payload(std::uint64_t id, int version) {
    const std::size_t length = (id * 7 + version * 13) % 40 + (version == 0 ? 40 : 0);
    return std::string(length, static_cast<char>('a' + (id + version) % 26));
}

// Named records carry a second key, in member 1, which has to be added and deleted along with the
// first.
bool Named(std::uint64_t id) {
    return id % 3 == 0;
}

// Counts the rewrites of record id among steps 0 to steps - 1. Steps 2 * id and 2 * id + 1 rewrite
// it, so record 5 has version 0 after 10 steps, 1 after 11 and 2 from 12 on. The start at 2 keeps
// record 0 at version 0, since steps 0 and 1 rewrite nothing.
int VersionAfter(std::uint64_t id, std::uint64_t steps) {
    int version = 0;
    for (std::uint64_t step = std::max<std::uint64_t>(2, 2 * id); step < steps && step / 2 == id;
         ++step) {
        ++version;
    }
    return version;
}

// Record id goes in step 4 * id, which comes after both of its rewrites. The bound of 8 means that
// records 0 and 1 stay for good; record 2 is the first to go, once 9 steps are done.
bool ReleasedAfter(std::uint64_t id, std::uint64_t steps) {
    const std::uint64_t step = 4 * id;
    return step >= 8 && step < steps;
}

// Step 12, for example, adds record 12, rewrites record 6 to version 1 and releases record 3 with
// both its keys. VersionAfter, ReleasedAfter and the in-flight test in CheckStore mirror this
// schedule, so a change here has to be made there too.
bool RunStep(IndexedStore& store, std::uint64_t i) {
    const Bytes record = MakeRecord(i, Named(i), Payload(i, 0));
    RecordPos pos = 0;
    // The keys come after the record's bytes: CheckStore demands whole content behind any key it
    // finds, even for the step in flight.
    if (store.NewRecord(Room(i), pos) != Status::Ok ||
        store.WriteRecord(pos, record) != Status::Ok ||
        store.AddKey(0, Key0(i), pos) != Status::Ok ||
        (Named(i) && store.AddKey(1, Key1(i), pos) != Status::Ok)) {
        return false;
    }
    if (i >= 2) {
        const std::uint64_t id = i / 2;
        // Passing i + 1 counts this step as done, so step 10 writes version 1 of record 5 and step
        // 11 version 2.
        if (store.FindEqual(0, Key0(id), pos) != Status::Ok ||
            store.WriteRecord(pos,
                              MakeRecord(id, Named(id), Payload(id, VersionAfter(id, i + 1)))) !=
                Status::Ok) {
            return false;
        }
    }
    if (i >= 8 && i % 4 == 0) {
        const std::uint64_t id = i / 4;
        // The position is looked up again because pos now belongs to record i / 2. The keys go
        // before the slot, so a kill in between leaves no key that leads to a released record.
        if (store.FindEqual(0, Key0(id), pos) != Status::Ok ||
            store.DeleteKey(0, Key0(id)) != Status::Ok ||
            (Named(id) && store.DeleteKey(1, Key1(id)) != Status::Ok) ||
            store.ReleaseRecord(pos) != Status::Ok) {
            return false;
        }
    }
    return true;
}

// batchSteps 0: no batches.
[[noreturn]] void Writer(const std::string& base, int progress, std::uint32_t batchSteps) {
    // Runs in the forked child until it is killed; it has no normal end. Failures leave through
    // _exit, which skips the exit handlers and stream buffers copied from the test process, and
    // the code tells which call failed.
    IndexedStore store;
    if (store.Open(base, OpenMode::ReadWrite, Keys()) != Status::Ok) {
        _exit(2);
    }
    for (std::uint32_t i = 0;; ++i) {
        // A batch ends at the top of the loop, just before the next one begins. With 7 steps per
        // batch, step 6 is reported as done = 7 before EndBatch runs, which is why KillRounds must
        // settle the case of a full last batch.
        if (batchSteps != 0 && i % batchSteps == 0) {
            if (i != 0 && store.EndBatch() != Status::Ok) {
                _exit(5);
            }
            store.BeginBatch();
        }
        if (!RunStep(store, i)) {
            _exit(3);
        }
        // The number sent is a count of finished steps, not an index. A kill between the step and
        // this write leaves a whole but unreported step, which CheckStore accepts as the one in
        // flight.
        const std::uint32_t done = i + 1;
        if (::write(progress, &done, sizeof done) != sizeof done) {
            _exit(4);
        }
    }
}

using KillTest = IsamTest;

// Takes the number of steps that must be there and looks at records 0 to done. The ASSERT lines
// leave only this function; the caller's loop goes on.
void CheckStore(IndexedStore& store, std::uint64_t done) {
    for (std::uint64_t id = 0; id <= done; ++id) {
        // Step number done is the one that may have been cut off. With done = 12 it touches
        // records 12, 6 and 3, and only these may be in either state.
        const bool inFlight = id == done || id == done / 2 || (done % 4 == 0 && id == done / 4);
        RecordPos pos = 0;
        const bool found = store.FindEqual(0, Key0(id), pos) == Status::Ok;
        const bool expected = id < done && !ReleasedAfter(id, done);
        if (!inFlight) {
            ASSERT_EQ(found, expected) << "record " << id;
        }
        if (!found) {
            continue;
        }
        Bytes bytes;
        ASSERT_EQ(store.ReadRecord(pos, bytes), Status::Ok) << id;
        // The content with and without the step in flight. For record 6 and done = 12 these are
        // versions 0 and 1; for a settled record both are the same.
        const Bytes before = MakeRecord(id, Named(id), Payload(id, VersionAfter(id, done)));
        const Bytes after = MakeRecord(id, Named(id), Payload(id, VersionAfter(id, done + 1)));
        if (inFlight) {
            EXPECT_TRUE(bytes == before || bytes == after) << "torn record " << id;
        } else {
            EXPECT_EQ(bytes, before) << "record " << id;
        }
        RecordPos named = 0;
        // The second key is checked for settled records only, since the step in flight may have
        // stopped between its two keys.
        if (Named(id) && !inFlight) {
            ASSERT_EQ(store.FindEqual(1, Key1(id), named), Status::Ok) << id;
            EXPECT_EQ(named, pos);
        }
    }
}

void KillRounds(const std::string& base_, std::uint32_t batchSteps) {
    const std::filesystem::path dat = base_ + ".dat";
    const std::filesystem::path idx = base_ + ".idx";
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    // The seed repeats the targets and delays of a failed run, though the exact point of the kill
    // still depends on scheduling.
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 6; ++round) {
        std::filesystem::remove(dat);
        std::filesystem::remove(idx);
        {
            IndexedStore store;
            ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
        }
        const std::uint32_t target = std::uniform_int_distribution<std::uint32_t>(1, 60)(random);
        int pipeFds[2];
        // Each side closes the end it does not use. The parent must close the writing end, or the
        // reads after the kill would wait forever instead of meeting the end of the pipe.
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = testing_child::ForkWithDefaultSignals();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            Writer(base_, pipeFds[1], batchSteps);
        }
        ::close(pipeFds[1]);
        std::uint32_t done = 0;
        while (done < target) {
            std::uint32_t value = 0;
            // A short read means that the writer has ended by itself; the WIFSIGNALED check below
            // then fails and shows its exit code.
            if (::read(pipeFds[0], &value, sizeof value) != sizeof value) {
                break;
            }
            done = value;
        }
        // A random moment inside the next step.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_TRUE(testing_child::WaitForChild(child, &status));
        // Steps that finished between the sleep and the kill count as returned too.
        std::uint32_t value = 0;
        // The pipe keeps what was written before the writer died, so this reads the remaining
        // reports up to the end.
        while (::read(pipeFds[0], &value, sizeof value) == sizeof value) {
            done = value;
        }
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with " << WEXITSTATUS(status);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(done) + " steps");

        // A batch counts whole once it ended, and not at all before: the steps of the last
        // batches that ended (the one ending when the kill came may have made it or not).
        std::uint32_t committed = done;
        if (batchSteps != 0) {
            // Rounds down to full batches: 17 steps in batches of 7 give 14.
            committed = done / batchSteps * batchSteps;
            // With done = 14 the writer may have died before, in or after the EndBatch for steps 7
            // to 13. Record 13 was added by the last of these steps, so its key tells which: if it
            // is absent, only the first 7 steps count.
            if (committed == done && done > 0) {
                IndexedStore store;
                ASSERT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
                RecordPos pos = 0;
                if (store.FindEqual(0, Key0(done - 1), pos) != Status::Ok) {
                    committed -= batchSteps;
                }
            }
        }
        // The first reader meets the files before any writer has opened them, and the last one
        // meets what the writer left.
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite, OpenMode::ReadOnly}) {
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
            // This also shows a batch that landed in part: with 7 committed, record 4 must still
            // have version 0 and record 2 must still be there, although steps 8 and 9 of the next
            // batch change them.
            CheckStore(store, committed);
        }
    }
}

TEST_F(KillTest, StoreKilledDuringWritesReopensWithEveryReturnedStep) {
    KillRounds(base_, 0);
}

TEST_F(KillTest, StoreKilledInsideBatchesReopensWithEveryReturnedStep) {
    // Seven is odd, so batches begin at different places in the four-step pattern of releases:
    // steps 0, 7, 14 and 21 leave 0, 3, 2 and 1 when divided by 4.
    KillRounds(base_, 7);
}

// A record larger than the journal holds: rewritten alone through an entry past the end of data.
constexpr std::uint64_t kLargeId = 900;
constexpr std::uint32_t kLargeRoom = 40000;

// Length and letter both depend on the version, 30000 times 'k' and then 30001 times 'l', so a
// partly written record matches neither.
Bytes Large(int version) {
    return MakeRecord(kLargeId, true,
                      std::string(30000 + version, static_cast<char>('k' + version)));
}

// Steps [first, first + count), each reported in `progress` (a file of step numbers) once its
// calls returned, then the large record rewritten (reported as the step after) and the store
// closed.
void RunSteps(const std::string& base, std::uint32_t first, std::uint32_t count,
              std::uint32_t batchSteps, const std::string& progress) {
    // Opened without O_CREAT, so the caller must have made the file. Appending keeps the earlier
    // numbers, and the check reads the last one.
    const FileHandle report(::open(progress.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    IndexedStore store;
    if (!report.Valid() || store.Open(base, OpenMode::ReadWrite, Keys()) != Status::Ok) {
        _exit(2);
    }
    bool inBatch = false;
    for (std::uint32_t i = first; i < first + count; ++i) {
        // Batches count from first: steps 10 to 14 in threes make one batch of 10 to 12 and a
        // shorter one of 13 and 14, which is ended after the loop.
        if (batchSteps != 0 && (i - first) % batchSteps == 0) {
            if (inBatch && store.EndBatch() != Status::Ok) {
                _exit(6);
            }
            store.BeginBatch();
            inBatch = true;
        }
        if (!RunStep(store, i)) {
            _exit(3);
        }
        const std::uint32_t done = i + 1;
        (void)::write(report.Get(), &done, sizeof done);
    }
    if (inBatch && store.EndBatch() != Status::Ok) {
        _exit(6);
    }
    RecordPos pos = 0;
    if (store.FindEqual(0, Key0(kLargeId), pos) != Status::Ok ||
        store.WriteRecord(pos, Large(1)) != Status::Ok) {
        _exit(4);
    }
    // One more than the last step can report, so 16 after steps 10 to 14 says that the large
    // record was rewritten. It is written before Close, so a kill during Close must still find the
    // new content.
    const std::uint32_t done = first + count + 1;
    (void)::write(report.Get(), &done, sizeof done);
    if (store.Close() != Status::Ok) {
        _exit(5);
    }
}

TEST_F(KillTest, KillTableOverEverySyncLinkRenameAndTruncation) {
    // Steps 10 to 14 cover each kind of change: all add and rewrite a record, and step 12 also
    // releases record 3.
    constexpr std::uint32_t kBefore = 10;
    constexpr std::uint32_t kSteps = 5;
    for (const std::uint32_t batchSteps : {0U, 3U}) {
        SCOPED_TRACE(batchSteps == 0 ? "one change at a time" : "in batches");
        std::filesystem::remove(Dat());
        std::filesystem::remove(Idx());
        {
            IndexedStore store;
            ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
            for (std::uint32_t i = 0; i < kBefore; ++i) {
                ASSERT_TRUE(RunStep(store, i));
            }
            RecordPos pos = 0;
            ASSERT_EQ(store.NewRecord(kLargeRoom, pos), Status::Ok);
            ASSERT_EQ(store.WriteRecord(pos, Large(0)), Status::Ok);
            ASSERT_EQ(store.AddKey(0, Key0(kLargeId), pos), Status::Ok);
        }
        // Taken once the store object is gone, and put back after each kill point, so that every
        // run starts from the same bytes.
        const Bytes dat = ReadFile(Dat());
        const Bytes idx = ReadFile(Idx());
        const std::string progress = (dir_ / "progress").string();
        WriteFile(progress, {});
        const int points = ForEachKillPoint(
            [&] { RunSteps(base_, kBefore, kSteps, batchSteps, progress); },
            [&](int) {
                const Bytes reported = ReadFile(progress);
                // An empty report means that no new step returned, which leaves the 10 steps made
                // during setup.
                std::uint32_t done = kBefore;
                if (reported.size() >= sizeof done) {
                    std::memcpy(&done, reported.data() + reported.size() - sizeof done,
                                sizeof done);
                }
                // The large rewrite is not a step of RunStep, so 16 becomes 15 here and is judged
                // separately through done below.
                const std::uint32_t steps = std::min(done, kBefore + kSteps);
                // A reader that cannot repair (another holds the store), a writer, a reader.
                for (const int pass : {0, 1, 2}) {
                    SCOPED_TRACE("pass " + std::to_string(pass));
                    // Declared outside the if so that the shared lock lasts while the store of
                    // this pass is open and read.
                    FileHandle other;
                    if (pass == 0) {
                        other = FileHandle(::open(Dat().c_str(), O_RDONLY | O_CLOEXEC));
                        ASSERT_EQ(::flock(other.Get(), LOCK_SH), 0);
                    }
                    IndexedStore store;
                    ASSERT_EQ(
                        store.Open(base_, pass == 1 ? OpenMode::ReadWrite : OpenMode::ReadOnly,
                                   Keys()),
                        Status::Ok);
                    CheckStore(store, steps);
                    const Bytes large = Get(store, kLargeId);
                    if (done > kBefore + kSteps) {
                        EXPECT_EQ(large, Large(1));
                    } else {
                        EXPECT_TRUE(large == Large(0) || large == Large(1)) << "torn large record";
                    }
                }
                // The writer removed what the killed one left behind.
                std::set<std::string> names;
                for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
                    names.insert(entry.path().filename().string());
                }
                EXPECT_EQ(names, (std::set<std::string>{"store.dat", "store.idx", "progress"}));
                WriteFile(Dat(), dat);
                WriteFile(Idx(), idx);
                WriteFile(progress, {});
            });
        // Guards against a table that passes because hardly any kill points were met.
        EXPECT_GT(points, 20);
    }
}

// The same over a store written in the earlier layout (two copies per slot), which writers
// keep: the records of fixtures/legacy-clean (see IndexedStoreLegacyTest.cpp) and six steps.
TEST_F(KillTest, KillTableOverAStoreOfTheEarlierLayout) {
    const std::filesystem::path fixture =
        std::filesystem::path(BREV_ISAM_FIXTURES) / "legacy-clean";
    // The fixture is only read; the store works on copies in the test's own directory.
    const Bytes dat = ReadFile(fixture.string() + ".dat");
    const Bytes idx = ReadFile(fixture.string() + ".idx");
    const auto original = [](std::uint64_t id) {
        return MakeRecord(id, id % 2 == 1,
                          id == 3 ? "short" : std::string(id * 5, static_cast<char>('a' + id)));
    };
    // Step k's record and its content after the step (empty: released).
    struct Step {
        std::uint64_t id;
        std::string payload;  // "-": released
    };
    // Three records are added (20, 21, 22), two rewritten (5, 7) and one released (6).
    const Step steps[] = {{20, "twenty"},     {5, "rewritten five"}, {6, "-"},
                          {21, "twenty-one"}, {7, "short"},          {22, "twenty-two"}};
    // Replays the first upTo steps over the fixture's content, with empty bytes for an absent
    // record. Record 6 has its original content for upTo = 2 and is empty from upTo = 3.
    const auto expected = [&](std::uint64_t id, std::size_t upTo) {
        Bytes content = id <= 12 && id != 4 ? original(id) : Bytes{};
        for (std::size_t k = 0; k < upTo; ++k) {
            if (steps[k].id == id) {
                content = steps[k].payload == "-" ? Bytes{}
                                                  : MakeRecord(id, id % 2 == 1, steps[k].payload);
            }
        }
        return content;
    };
    const std::string progress = (dir_ / "progress").string();
    WriteFile(Dat(), dat);
    WriteFile(Idx(), idx);
    WriteFile(progress, {});
    const int points = ForEachKillPoint(
        [&] {
            const FileHandle report(::open(progress.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
            IndexedStore store;
            if (!report.Valid() || store.Open(base_, OpenMode::ReadWrite, Keys()) != Status::Ok) {
                _exit(2);
            }
            for (std::uint32_t k = 0; k < std::size(steps); ++k) {
                const Step& step = steps[k];
                RecordPos pos = 0;
                const bool present = store.FindEqual(0, Key0(step.id), pos) == Status::Ok;
                if (step.payload == "-") {
                    // Record 6 is even and so has no key in member 1; deleting the one key is
                    // enough before its slot is released.
                    if (!present || store.DeleteKey(0, Key0(step.id)) != Status::Ok ||
                        store.ReleaseRecord(pos) != Status::Ok) {
                        _exit(3);
                    }
                } else if (present) {
                    if (store.WriteRecord(pos, MakeRecord(step.id, step.id % 2 == 1,
                                                          step.payload)) != Status::Ok) {
                        _exit(4);
                    }
                } else {
                    Put(store, step.id, step.id % 2 == 1, step.payload);
                }
                const std::uint32_t done = k + 1;
                (void)::write(report.Get(), &done, sizeof done);
            }
            // Put gives no result to test here, so its failed expectations are picked up through
            // HasFailure and turned into an exit code.
            if (store.Close() != Status::Ok || HasFailure()) {
                _exit(5);
            }
        },
        [&](int) {
            const Bytes reported = ReadFile(progress);
            std::uint32_t done = 0;
            if (reported.size() >= sizeof done) {
                std::memcpy(&done, reported.data() + reported.size() - sizeof done, sizeof done);
            }
            for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
                IndexedStore store;
                ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
                // The range takes in record 4 and records 13 to 19, which no step adds, so a
                // record that appears from nowhere fails too.
                for (std::uint64_t id = 1; id <= 22; ++id) {
                    const Bytes found = Get(store, id);
                    // The bound comes first because done reaches 6 after the last step, and
                    // steps[6] does not exist. With done = 2, record 6 is in flight and may be
                    // original or gone.
                    const bool inFlight = done < std::size(steps) && steps[done].id == id;
                    if (inFlight) {
                        EXPECT_TRUE(found == expected(id, done) || found == expected(id, done + 1))
                            << "torn record " << id;
                    } else {
                        EXPECT_EQ(found, expected(id, done)) << id;
                    }
                }
            }
            WriteFile(Dat(), dat);
            WriteFile(Idx(), idx);
            WriteFile(progress, {});
        });
    EXPECT_GT(points, 20);
}

}  // namespace
}  // namespace isam::test
