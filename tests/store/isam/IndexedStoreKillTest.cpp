// A writer killed with SIGKILL at a random point: the store reopens (read-only and for
// writing) with every step whose calls returned, and the step in flight is either absent or
// whole, never torn. The same holds when the steps run in batches, whose syncs and zeroing of
// old bytes wait for the batch's end.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/common/ChildProcess.h"
#include "tests/store/isam/IsamFixture.h"

namespace isam::test {
namespace {

// Step i: a new record i (version 0) with its keys; from step 2 a rewrite of record i/2 to its
// next version; every fourth step from 8 the release of record i/4 and its keys (its slot is
// then reused by a later step).
std::uint32_t Room(std::uint64_t id) {
    return kRecordHead + 80 + (id % 5) * 50;
}

std::string Payload(std::uint64_t id, int version) {
    const std::size_t length = (id * 7 + version * 13) % 40 + (version == 0 ? 40 : 0);
    return std::string(length, static_cast<char>('a' + (id + version) % 26));
}

bool Named(std::uint64_t id) {
    return id % 3 == 0;
}

int VersionAfter(std::uint64_t id, std::uint64_t steps) {
    int version = 0;
    for (std::uint64_t step = std::max<std::uint64_t>(2, 2 * id); step < steps && step / 2 == id;
         ++step) {
        ++version;
    }
    return version;
}

bool ReleasedAfter(std::uint64_t id, std::uint64_t steps) {
    const std::uint64_t step = 4 * id;
    return step >= 8 && step < steps;
}

bool RunStep(IndexedStore& store, std::uint64_t i) {
    const Bytes record = MakeRecord(i, Named(i), Payload(i, 0));
    RecordPos pos = 0;
    if (store.NewRecord(Room(i), pos) != Status::Ok ||
        store.WriteRecord(pos, record) != Status::Ok ||
        store.AddKey(0, Key0(i), pos) != Status::Ok ||
        (Named(i) && store.AddKey(1, Key1(i), pos) != Status::Ok)) {
        return false;
    }
    if (i >= 2) {
        const std::uint64_t id = i / 2;
        if (store.FindEqual(0, Key0(id), pos) != Status::Ok ||
            store.WriteRecord(pos,
                              MakeRecord(id, Named(id), Payload(id, VersionAfter(id, i + 1)))) !=
                Status::Ok) {
            return false;
        }
    }
    if (i >= 8 && i % 4 == 0) {
        const std::uint64_t id = i / 4;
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
    IndexedStore store;
    if (store.Open(base, OpenMode::ReadWrite, Keys()) != Status::Ok) {
        _exit(2);
    }
    for (std::uint32_t i = 0;; ++i) {
        if (batchSteps != 0 && i % batchSteps == 0) {
            if (i != 0 && store.EndBatch() != Status::Ok) {
                _exit(5);
            }
            store.BeginBatch();
        }
        if (!RunStep(store, i)) {
            _exit(3);
        }
        const std::uint32_t done = i + 1;
        if (::write(progress, &done, sizeof done) != sizeof done) {
            _exit(4);
        }
    }
}

using KillTest = IsamTest;

void CheckStore(IndexedStore& store, std::uint64_t done) {
    for (std::uint64_t id = 0; id <= done; ++id) {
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
        const Bytes before = MakeRecord(id, Named(id), Payload(id, VersionAfter(id, done)));
        const Bytes after = MakeRecord(id, Named(id), Payload(id, VersionAfter(id, done + 1)));
        if (inFlight) {
            EXPECT_TRUE(bytes == before || bytes == after) << "torn record " << id;
        } else {
            EXPECT_EQ(bytes, before) << "record " << id;
        }
        RecordPos named = 0;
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
        while (::read(pipeFds[0], &value, sizeof value) == sizeof value) {
            done = value;
        }
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with " << WEXITSTATUS(status);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(done) + " steps");

        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite, OpenMode::ReadOnly}) {
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
            CheckStore(store, done);
        }
    }
}

TEST_F(KillTest, StoreKilledDuringWritesReopensWithEveryReturnedStep) {
    KillRounds(base_, 0);
}

TEST_F(KillTest, StoreKilledInsideBatchesReopensWithEveryReturnedStep) {
    KillRounds(base_, 7);
}

}  // namespace
}  // namespace isam::test
