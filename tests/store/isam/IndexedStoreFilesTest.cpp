// File handling: exclusive creation, modes, the dirty flag, rebuilding the index from the
// records, the state a crash leaves, and the lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <set>

#include "src/store/isam/FileIo.h"
#include "src/store/isam/IndexImage.h"
#include "tests/common/ChildProcess.h"
#include "tests/store/isam/IsamFixture.h"
#include "tests/store/isam/KillPoints.h"

namespace isam::test {
namespace {

namespace fs = std::filesystem;

class FilesTest : public IsamTest {
  protected:
    bool DirtyOnDisk() const { return (ReadFile(Dat()).at(12) & 1) != 0; }

    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // The files as a process killed right now would leave them, under another store name.
    std::string CrashImage() {
        const std::string image = (dir_ / "crash").string();
        fs::copy_file(Dat(), image + ".dat");
        fs::copy_file(Idx(), image + ".idx");
        return image;
    }

    // Records 1-30 closed cleanly, then record 31 added by a writer that was killed.
    void LeaveDirty() {
        fs::remove(Dat());
        fs::remove(Idx());
        CreateWith(30);
        IndexedStore live;
        ASSERT_EQ(live.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
        Put(live, 31, true, "before the crash");
        const std::string image = CrashImage();
        live.Close();
        fs::rename(image + ".dat", Dat());
        fs::rename(image + ".idx", Idx());
    }

    void CreateWith(std::uint64_t count) {
        IndexedStore store;
        ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
        for (std::uint64_t id = 1; id <= count; ++id) {
            Put(store, id, id % 3 == 0, "payload " + std::to_string(id));
        }
        ASSERT_EQ(store.Close(), Status::Ok);
    }
};

TEST_F(FilesTest, CreateRefusesWhenTheDataFileExistsAndTouchesNothing) {
    struct Case {
        const char* name;
        bool dat;
        bool idx;
    };
    for (const Case c : {Case{"data file only", true, false}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        fs::remove(Dat());
        fs::remove(Idx());
        const Bytes datBytes = {'o', 'l', 'd', 0, 1, 2};
        const Bytes idxBytes = {'k', 'e', 'e', 'p'};
        if (c.dat) {
            WriteFile(Dat(), datBytes);
        }
        if (c.idx) {
            WriteFile(Idx(), idxBytes);
        }
        const auto before = Listing();
        IndexedStore store;
        EXPECT_EQ(store.Create(base_, Keys()), Status::AlreadyExists);
        EXPECT_FALSE(store.IsOpen());
        EXPECT_EQ(Listing(), before);
        if (c.dat) {
            EXPECT_EQ(ReadFile(Dat()), datBytes);
        }
        if (c.idx) {
            EXPECT_EQ(ReadFile(Idx()), idxBytes);
        }
    }
    // A store that is open (and locked) is not replaced either.
    fs::remove(Dat());
    fs::remove(Idx());
    IndexedStore first;
    ASSERT_EQ(first.Create(base_, Keys()), Status::Ok);
    IndexedStore second;
    EXPECT_EQ(second.Create(base_, Keys()), Status::AlreadyExists);
    EXPECT_EQ(Listing(), (std::set<std::string>{"store.dat", "store.idx"}));
}

// P.idx without P.dat (a creation or removal cut short, or a file copied alone) is no store:
// it does not open, and a new store replaces it.
TEST_F(FilesTest, ALoneIndexIsNoStore) {
    CreateWith(4);
    const Bytes lone = ReadFile(Idx());
    fs::remove(Dat());
    for (const Bytes& index : {lone, Bytes{'k', 'e', 'e', 'p'}}) {
        fs::remove(Dat());
        WriteFile(Idx(), index);
        IndexedStore store;
        EXPECT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::CannotOpen);
        EXPECT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::CannotOpen);
        ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
        Put(store, 7, true, "new");
        ASSERT_EQ(store.Close(), Status::Ok);
        EXPECT_NE(ReadFile(Idx()), index);
        ASSERT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
        EXPECT_EQ(Get(store, 7), MakeRecord(7, true, "new"));
        EXPECT_TRUE(Get(store, 2).empty());
        EXPECT_EQ(Listing(), (std::set<std::string>{"store.dat", "store.idx"}));
    }
}

TEST_F(FilesTest, FilesAreReadableByTheOwnerOnly) {
    const auto mode = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    };
    const mode_t mask = ::umask(0);
    CreateWith(3);
    EXPECT_EQ(mode(Dat()), 0600U);
    EXPECT_EQ(mode(Idx()), 0600U);
    fs::remove(Idx());
    IndexedStore store;
    ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
    EXPECT_EQ(mode(Idx()), 0600U);
    ::umask(mask);
}

TEST_F(FilesTest, DirtyFlagIsSetOnlyWhileTheIndexFileIsBehind) {
    IndexedStore store;
    ASSERT_EQ(store.Create(base_, Keys()), Status::Ok);
    EXPECT_FALSE(DirtyOnDisk());
    const RecordPos pos = Put(store, 1, true, "one");
    EXPECT_TRUE(DirtyOnDisk());
    ASSERT_EQ(store.Close(), Status::Ok);
    EXPECT_FALSE(DirtyOnDisk());

    ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
    RecordPos found = 0;
    Bytes bytes;
    ASSERT_EQ(store.FindEqual(0, Key0(1), found), Status::Ok);
    ASSERT_EQ(store.ReadRecord(found, bytes), Status::Ok);
    // Reads and refused changes leave the store clean.
    EXPECT_EQ(store.AddKey(0, Key0(1), pos), Status::KeyExists);
    EXPECT_EQ(store.DeleteKey(0, Key0(2)), Status::KeyAbsent);
    EXPECT_EQ(store.WriteRecord(pos, Bytes(4096)), Status::NoRoom);
    EXPECT_FALSE(DirtyOnDisk());
    ASSERT_EQ(store.DeleteKey(1, Key1(1)), Status::Ok);
    EXPECT_TRUE(DirtyOnDisk());
    ASSERT_EQ(store.Close(), Status::Ok);
    EXPECT_FALSE(DirtyOnDisk());
}

TEST_F(FilesTest, OpenOfAnAbsentStoreGivesCannotOpen) {
    IndexedStore store;
    EXPECT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::CannotOpen);
    EXPECT_EQ(store.SystemError(), ENOENT);
    WriteFile(Idx(), Bytes(64, 0));
    EXPECT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::CannotOpen);
    EXPECT_FALSE(store.IsOpen());
}

// A missing, stale or damaged index is rebuilt from the records and written, by a writer or by
// a reader that can take the write lock.
TEST_F(FilesTest, IndexThatDoesNotMatchTheDataIsRebuilt) {
    CreateWith(20);
    const Bytes oldIndex = ReadFile(Idx());
    {
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
        Put(store, 21, true, "added later");
    }
    const Bytes currentIndex = ReadFile(Idx());
    Bytes flipped = currentIndex;
    flipped[flipped.size() / 2] ^= 0x10;
    struct Case {
        const char* name;
        bool present;
        Bytes index;
    };
    const Case cases[] = {{"missing", false, {}},
                          {"stale (an older generation)", true, oldIndex},
                          {"one bit changed", true, flipped},
                          {"cut short", true, Bytes(currentIndex.begin(), currentIndex.end() - 16)},
                          {"empty", true, {}}};
    for (const Case& c : cases) {
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            SCOPED_TRACE(std::string(c.name) + (mode == OpenMode::ReadOnly ? " ro" : " rw"));
            fs::remove(Idx());
            if (c.present) {
                WriteFile(Idx(), c.index);
            }
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
            for (std::uint64_t id = 1; id <= 21; ++id) {
                EXPECT_EQ(Get(store, id).size(), kRecordHead + (id == 21 ? 11 : 9 + (id >= 10)))
                    << id;
            }
            RecordPos pos = 0;
            EXPECT_EQ(store.FindEqual(1, Key1(21), pos), Status::Ok);
            EXPECT_EQ(store.FindEqual(1, Key1(20), pos), Status::KeyAbsent);
            {
                // Written by the writer, or by the reader that could take the write lock: the
                // same keys and free slots, under a new generation. The header differs in its
                // generation (bytes 24-31) and its check only.
                const Bytes rebuilt = ReadFile(Idx());
                ASSERT_EQ(rebuilt.size(), currentIndex.size());
                EXPECT_TRUE(
                    std::equal(rebuilt.begin(), rebuilt.begin() + 24, currentIndex.begin()));
                EXPECT_TRUE(std::equal(rebuilt.begin() + 32, rebuilt.begin() + 88,
                                       currentIndex.begin() + 32));
                EXPECT_TRUE(std::equal(rebuilt.begin() + kIndexHeaderSize, rebuilt.end(),
                                       currentIndex.begin() + kIndexHeaderSize));
            }
        }
    }
}

// A store left dirty is rebuilt by the first reader that can take the write lock, which writes
// the index, so the next readers open it at once; a reader that cannot (another reader holds
// the store, or the files cannot be written) rebuilds in memory and leaves the files alone.
TEST_F(FilesTest, FirstReaderThatCanRepairsAStoreLeftDirty) {
    const auto readAll = [&](IndexedStore& store) {
        ASSERT_EQ(store.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
        EXPECT_EQ(Get(store, 31), MakeRecord(31, true, "before the crash"));
        EXPECT_EQ(Get(store, 9), MakeRecord(9, true, "payload 9"));
    };
    LeaveDirty();
    ASSERT_TRUE(DirtyOnDisk());
    {
        // Another reader's shared lock.
        const FileHandle other(::open(Dat().c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(other.Get(), LOCK_SH), 0);
        IndexedStore reader;
        readAll(reader);
        EXPECT_TRUE(DirtyOnDisk());
    }
    {
        const pid_t child = testing_child::ForkWithDefaultSignals();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RefuseWritesToPathsContaining("/store.");
            IndexedStore reader;
            readAll(reader);
            _exit(HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_TRUE(testing_child::WaitForChild(child, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(DirtyOnDisk());
    }
    {
        IndexedStore reader;
        readAll(reader);
    }
    EXPECT_FALSE(DirtyOnDisk());
    const Bytes repairedIndex = ReadFile(Idx());
    IndexedStore reader;
    readAll(reader);
    EXPECT_EQ(ReadFile(Idx()), repairedIndex);
}

// Two stores made by the same steps have the same generation and end of data; an index copied
// from one to the other names the other's records and must not be believed.
TEST_F(FilesTest, IndexOfAnotherStoreIsNotTrusted) {
    const std::string other = (dir_ / "other").string();
    for (const std::string& base : {base_, other}) {
        IndexedStore store;
        ASSERT_EQ(store.Create(base, Keys()), Status::Ok);
        for (std::uint64_t id = 1; id <= 10; ++id) {
            Put(store, base == base_ ? id : id + 100, true, "payload " + std::to_string(id));
        }
        ASSERT_EQ(store.Close(), Status::Ok);
    }
    ASSERT_EQ(ReadFile(Dat()).size(), ReadFile(other + ".dat").size());
    fs::copy_file(other + ".idx", Idx(), fs::copy_options::overwrite_existing);
    for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite, OpenMode::ReadOnly}) {
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
        for (std::uint64_t id = 1; id <= 10; ++id) {
            EXPECT_EQ(Get(store, id), MakeRecord(id, true, "payload " + std::to_string(id))) << id;
            EXPECT_TRUE(Get(store, id + 100).empty()) << id;
        }
    }
}

// A writer that cannot write P.idx (its name taken by a folder; a full disk that takes no second
// copy of it) still opens a store left dirty, works from the
// records and keeps the store marked dirty; the next writer that can writes the index.
TEST_F(FilesTest, WriterOpensWhenTheIndexCannotBeWritten) {
    struct Case {
        const char* name;
        bool folderInTheWay;
    };
    for (const Case c : {Case{"P.idx is a folder", true}, Case{"no room for P.idx", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Idx());
        LeaveDirty();
        if (c.folderInTheWay) {
            fs::remove(Idx());
            fs::create_directories(Idx() / "inside");
        }
        const pid_t child = testing_child::ForkWithDefaultSignals();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!c.folderInTheWay) {
                RefuseWritesToPathsContaining("/store.idx");
            }
            IndexedStore store;
            if (store.Open(base_, OpenMode::ReadWrite, Keys()) != Status::Ok) {
                _exit(2);
            }
            Put(store, 32, false, "while the index cannot be written");
            const bool found = Get(store, 31) == MakeRecord(31, true, "before the crash") &&
                               Get(store, 7) == MakeRecord(7, false, "payload 7");
            _exit(store.Close() == Status::Ok && found && !HasFailure() ? 0 : 3);
        }
        int status = 0;
        ASSERT_TRUE(testing_child::WaitForChild(child, &status));
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(DirtyOnDisk());
        fs::remove_all(Idx());
        for (const OpenMode mode : {OpenMode::ReadWrite, OpenMode::ReadOnly}) {
            IndexedStore store;
            ASSERT_EQ(store.Open(base_, mode, Keys()), Status::Ok);
            EXPECT_EQ(Get(store, 32), MakeRecord(32, false, "while the index cannot be written"));
            EXPECT_EQ(Get(store, 31), MakeRecord(31, true, "before the crash"));
        }
        EXPECT_FALSE(DirtyOnDisk());
    }
}

TEST_F(FilesTest, StoreLeftByACrashHoldsEveryCompletedChange) {
    CreateWith(10);
    IndexedStore live;
    ASSERT_EQ(live.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
    Put(live, 11, true, "new");
    RecordPos pos = 0;
    ASSERT_EQ(live.FindEqual(0, Key0(4), pos), Status::Ok);
    ASSERT_EQ(live.WriteRecord(pos, MakeRecord(4, false, "rewritten")), Status::Ok);
    ASSERT_EQ(live.FindEqual(0, Key0(5), pos), Status::Ok);
    ASSERT_EQ(live.DeleteKey(0, Key0(5)), Status::Ok);
    ASSERT_EQ(live.ReleaseRecord(pos), Status::Ok);
    const std::string image = CrashImage();
    const Bytes imageData = ReadFile(image + ".dat");
    const Bytes imageIndex = ReadFile(image + ".idx");
    ASSERT_TRUE((imageData.at(12) & 1) != 0);

    const auto check = [&](IndexedStore& store) {
        EXPECT_EQ(Get(store, 11), MakeRecord(11, true, "new"));
        EXPECT_EQ(Get(store, 4), MakeRecord(4, false, "rewritten"));
        EXPECT_TRUE(Get(store, 5).empty());
        EXPECT_EQ(Get(store, 6), MakeRecord(6, true, "payload 6"));
        RecordPos found = 0;
        EXPECT_EQ(store.FindEqual(1, Key1(11), found), Status::Ok);
    };
    {
        // While another reader holds it, a reader only reads.
        const FileHandle other(::open((image + ".dat").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(other.Get(), LOCK_SH), 0);
        IndexedStore store;
        ASSERT_EQ(store.Open(image, OpenMode::ReadOnly, Keys()), Status::Ok);
        check(store);
    }
    EXPECT_EQ(ReadFile(image + ".dat"), imageData);
    EXPECT_EQ(ReadFile(image + ".idx"), imageIndex);
    {
        IndexedStore store;
        ASSERT_EQ(store.Open(image, OpenMode::ReadWrite, Keys()), Status::Ok);
        check(store);
        EXPECT_EQ((ReadFile(image + ".dat").at(12) & 1), 0);
    }
    IndexedStore store;
    ASSERT_EQ(store.Open(image, OpenMode::ReadOnly, Keys()), Status::Ok);
    check(store);
}

// A crash after a record's successor is written, before the old record is released: both
// yield the key, and the one written last keeps it.
TEST_F(FilesTest, KeyClaimedByTwoRecordsAfterACrashGoesToTheNewer) {
    CreateWith(3);
    IndexedStore live;
    ASSERT_EQ(live.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
    const Bytes successor = MakeRecord(2, true, "successor");
    RecordPos pos = 0;
    ASSERT_EQ(live.NewRecord(static_cast<std::uint32_t>(successor.size()), pos), Status::Ok);
    ASSERT_EQ(live.WriteRecord(pos, successor), Status::Ok);
    // And the older record rewritten before that must not win because of its position.
    const std::string image = CrashImage();
    IndexedStore store;
    ASSERT_EQ(store.Open(image, OpenMode::ReadOnly, Keys()), Status::Ok);
    EXPECT_EQ(Get(store, 2), successor);
    RecordPos named = 0;
    ASSERT_EQ(store.FindEqual(1, Key1(2), named), Status::Ok);
    EXPECT_EQ(named, pos);
    EXPECT_EQ(Get(store, 1), MakeRecord(1, false, "payload 1"));
}

TEST_F(FilesTest, OneWriterOrManyReaders) {
    CreateWith(2);
    IndexedStore writer;
    ASSERT_EQ(writer.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
    IndexedStore other;
    other.SetLockWait(std::chrono::milliseconds(0));
    EXPECT_EQ(other.Open(base_, OpenMode::ReadWrite, Keys()), Status::Locked);
    EXPECT_EQ(other.Open(base_, OpenMode::ReadOnly, Keys()), Status::Locked);
    // Another process waits for as long as it was told, then is refused the same way.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = testing_child::ForkWithDefaultSignals();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IndexedStore store;
        store.SetLockWait(std::chrono::milliseconds(300));
        _exit(static_cast<int>(store.Open(base_, OpenMode::ReadWrite, Keys())));
    }
    int status = 0;
    ASSERT_TRUE(testing_child::WaitForChild(child, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(Status::Locked));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    ASSERT_EQ(writer.Close(), Status::Ok);
    IndexedStore reader1;
    IndexedStore reader2;
    ASSERT_EQ(reader1.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
    ASSERT_EQ(reader2.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
    writer.SetLockWait(std::chrono::milliseconds(0));
    EXPECT_EQ(writer.Open(base_, OpenMode::ReadWrite, Keys()), Status::Locked);
    reader1.Close();
    reader2.Close();
    EXPECT_EQ(writer.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
}

// Processes started together take turns: a reader waits for a writer that holds the store, and
// a writer for the readers, and each then sees what the other left.
TEST_F(FilesTest, ReadersAndWritersOfOtherProcessesWaitForTheirTurn) {
    CreateWith(2);
    for (const OpenMode held : {OpenMode::ReadWrite, OpenMode::ReadOnly}) {
        SCOPED_TRACE(held == OpenMode::ReadWrite ? "writer holds it" : "reader holds it");
        const OpenMode waiting =
            held == OpenMode::ReadWrite ? OpenMode::ReadOnly : OpenMode::ReadWrite;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = testing_child::ForkWithDefaultSignals();
        ASSERT_GE(child, 0);
        if (child == 0) {
            IndexedStore store;
            if (store.Open(base_, held, Keys()) != Status::Ok) {
                _exit(1);
            }
            const char one = 1;
            (void)::write(ready[1], &one, 1);
            ::usleep(300000);
            if (held == OpenMode::ReadWrite) {
                Put(store, 50, true, "from the writer");
            }
            _exit(store.Close() == Status::Ok && !HasFailure() ? 0 : 1);
        }
        ::close(ready[1]);
        char one = 0;
        ASSERT_EQ(::read(ready[0], &one, 1), 1);
        ::close(ready[0]);
        const auto start = std::chrono::steady_clock::now();
        IndexedStore store;
        ASSERT_EQ(store.Open(base_, waiting, Keys()), Status::Ok);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
        EXPECT_EQ(Get(store, 50), MakeRecord(50, true, "from the writer"));
        int status = 0;
        ASSERT_TRUE(testing_child::WaitForChild(child, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// A write killed between creating its temporary file and putting it in place leaves that file
// behind; the next writer removes it, but not one that a live process still holds, nor files
// that only look alike.
TEST_F(FilesTest, TemporaryFilesOfKilledWritesGoAtTheNextWriterOpen) {
    CreateWith(3);
    for (const char* name : {"store.idx.Ab12Cd", "store.dat.x9Y8z7", "store.idx.held01"}) {
        WriteFile(dir_ / name, Bytes(100, 1));
    }
    const std::set<std::string> unrelated = {"store.idx.bak", "store.idx.Ab12C",
                                             "store.dat.Ab12Cde", "other.idx.Ab12Cd",
                                             "store.idx.Ab-2Cd"};
    for (const std::string& name : unrelated) {
        WriteFile(dir_ / name, Bytes(10, 2));
    }
    // A write in progress in another process holds its temporary file locked.
    const FileHandle held(::open((dir_ / "store.idx.held01").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
    std::set<std::string> expected = unrelated;
    expected.insert({"store.dat", "store.idx", "store.idx.held01"});
    {
        IndexedStore reader;
        ASSERT_EQ(reader.Open(base_, OpenMode::ReadOnly, Keys()), Status::Ok);
    }
    EXPECT_EQ(Listing().size(), expected.size() + 2);
    IndexedStore writer;
    ASSERT_EQ(writer.Open(base_, OpenMode::ReadWrite, Keys()), Status::Ok);
    EXPECT_EQ(Listing(), expected);
    EXPECT_EQ(Get(writer, 2), MakeRecord(2, false, "payload 2"));
}

}  // namespace
}  // namespace isam::test
