#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "local_tree_fixture.h"
#include "platform/Clock.h"
#include "src/operations/local/LocalFileHandle.h"
#include "src/operations/local/LocalFileTimes.h"
#include "src/operations/local/LocalTargetTree.h"

namespace {

uint64_t FileTimeOf(int64_t seconds) {
    return static_cast<uint64_t>(seconds * 10000000LL) + platform::kFileTimeUnixEpoch;
}

class LocalTargetTreeTest : public LocalTreeTest {
  protected:
    // dest/ holds a folder, a file, a link to a folder outside and a link to a file outside.
    void SetUp() override {
        LocalTreeTest::SetUp();
        MakeDir("outside");
        MakeFile("outside/x", "theirs");
        MakeDir("dest/sub");
        MakeFile("dest/sub/f", "ours");
        MakeLink(At("outside"), "dest/linkdir");
        MakeLink(At("outside/x"), "dest/sub/linkfile");
        ASSERT_EQ(tree_.Open(At("dest")), 0);
        outsideBefore_ = Outside();
    }

    // Every entry outside with its content and last-write time: what must never change.
    std::map<std::string, std::string> Outside() const {
        std::map<std::string, std::string> seen;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "outside")) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            std::string content;
            if (entry.is_regular_file()) {
                std::ifstream(entry.path()) >> content;
            }
            seen[entry.path().string()] = content + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                                          std::to_string(st.st_mtim.tv_nsec);
        }
        return seen;
    }

    LocalTargetTree tree_;
    std::map<std::string, std::string> outsideBefore_;
};

TEST_F(LocalTargetTreeTest, InspectNeverFollowsALinkBelowTheRoot) {
    struct Case {
        std::string path;
        LocalEntryKind kind;
        std::string linkMet;
    };
    const Case cases[] = {
        {"dest", LocalEntryKind::kFolder, ""},  // the root itself
        {"dest/", LocalEntryKind::kFolder, ""},
        {"dest/sub", LocalEntryKind::kFolder, ""},
        {"dest/sub/f", LocalEntryKind::kFile, ""},
        {"dest//sub/./f", LocalEntryKind::kFile, ""},
        {"dest/missing", LocalEntryKind::kMissing, ""},
        {"dest/missing/f", LocalEntryKind::kMissing, ""},
        {"dest/sub/f/under-a-file", LocalEntryKind::kMissing, ""},
        {"dest/linkdir", LocalEntryKind::kLink, "dest/linkdir"},
        {"dest/linkdir/x", LocalEntryKind::kLink, "dest/linkdir"},
        {"dest/linkdir/new/deeper", LocalEntryKind::kLink, "dest/linkdir"},
        {"dest/sub/linkfile", LocalEntryKind::kLink, "dest/sub/linkfile"},
        {"dest/sub/../linkdir/x", LocalEntryKind::kMissing, ""},  // ".." below the root
        {"outside/x", LocalEntryKind::kMissing, ""},              // not below the root
    };
    for (const Case& c : cases) {
        LocalFindData data;
        EXPECT_EQ(tree_.Inspect(At(c.path), data), c.kind) << c.path;
        EXPECT_EQ(tree_.LinkMet(), c.linkMet.empty() ? "" : At(c.linkMet)) << c.path;
    }
    LocalFindData data;
    ASSERT_EQ(tree_.Inspect(At("dest/sub/f"), data), LocalEntryKind::kFile);
    EXPECT_EQ(data.size, 4u);
    EXPECT_EQ(data.fileName, "f");
}

TEST_F(LocalTargetTreeTest, NothingIsWrittenThroughALink) {
    enum Op { kMake, kOpen, kTimes, kArrived, kRemove };
    struct Case {
        Op op;
        std::string path;
        int error;
        std::string linkMet;
    };
    const Case cases[] = {
        {kMake, "dest/linkdir/new", ELOOP, "dest/linkdir"},
        {kMake, "dest/linkdir", ELOOP, "dest/linkdir"},
        {kOpen, "dest/linkdir/x", ELOOP, "dest/linkdir"},
        {kOpen, "dest/linkdir/new", ELOOP, "dest/linkdir"},
        {kOpen, "dest/sub/linkfile", ELOOP, "dest/sub/linkfile"},
        {kTimes, "dest/linkdir/x", ELOOP, "dest/linkdir"},
        {kTimes, "dest/sub/linkfile", ELOOP, "dest/sub/linkfile"},
        {kArrived, "dest/sub/linkfile", ELOOP, "dest/sub/linkfile"},
        {kRemove, "dest/linkdir/x", ELOOP, "dest/linkdir"},
        {kOpen, "dest/sub/../linkdir/x", EINVAL, ""},
        {kOpen, "outside/x", EXDEV, ""},
        {kOpen, "dest/missing/f", ENOENT, ""},
        {kMake, "dest/sub", EEXIST, ""},
        {kMake, "dest/made", 0, ""},
        {kOpen, "dest/made/new", 0, ""},
        {kTimes, "dest/made/new", 0, ""},
        {kArrived, "dest/made/new", 0, ""},
        {kRemove, "dest/made/new", 0, ""},
    };
    for (const Case& c : cases) {
        int error = -1;
        switch (c.op) {
            case kMake:
                error = tree_.MakeFolder(At(c.path));
                break;
            case kOpen: {
                int file = -1;
                error = tree_.OpenFile(At(c.path), O_WRONLY | O_CREAT | O_TRUNC, 0666, file);
                EXPECT_EQ(file >= 0, error == 0) << c.path;
                if (file >= 0) {
                    ::close(file);
                }
                break;
            }
            case kTimes:
                error = tree_.SetTimes(At(c.path), FileTimeOf(1000), FileTimeOf(2000));
                break;
            case kArrived:
                error = tree_.MarkArrived(At(c.path));
                break;
            case kRemove:
                error = tree_.Remove(At(c.path));
                break;
        }
        EXPECT_EQ(error, c.error) << c.op << " " << c.path;
        EXPECT_EQ(tree_.LinkMet(), c.linkMet.empty() ? "" : At(c.linkMet)) << c.op << " " << c.path;
    }
    EXPECT_EQ(Outside(), outsideBefore_);
    EXPECT_FALSE(std::filesystem::exists(root_ / "dest/made/new"));
}

// The root is what the user named, links and all; a destination that is no folder yet lies in
// the folder above it.
TEST_F(LocalTargetTreeTest, TheRootIsTheDestinationOrTheFolderAboveIt) {
    MakeLink(At("outside"), "named-link");
    struct Case {
        std::string destination;
        int error;
        std::string root;
    };
    const Case cases[] = {
        {"dest", 0, "dest"},
        {"dest/", 0, "dest"},
        {"dest/sub/f", 0, "dest/sub"},  // a file: its folder
        {"dest/new", 0, "dest"},        // made by the run
        {"dest/new/", 0, "dest"},
        {"named-link", 0, "named-link"},  // the user's own link is followed
        {"dest/missing/new", ENOENT, ""},
    };
    for (const Case& c : cases) {
        LocalTargetTree tree;
        EXPECT_EQ(tree.Open(At(c.destination)), c.error) << c.destination;
        EXPECT_EQ(tree.Root(), c.root.empty() ? "" : At(c.root)) << c.destination;
        EXPECT_EQ(tree.IsOpen(), c.error == 0) << c.destination;
    }
    // A root that cannot be opened answers its own error, and nothing is made anywhere.
    LocalTargetTree unopened;
    EXPECT_EQ(unopened.Open("relative/path"), EINVAL);
    int file = -1;
    EXPECT_EQ(unopened.OpenFile(At("dest/g"), O_WRONLY | O_CREAT, 0666, file), EINVAL);
    EXPECT_EQ(unopened.MakeFolder(At("dest/g")), EINVAL);
    EXPECT_FALSE(std::filesystem::exists(root_ / "dest/g"));
}

// Another user swaps a folder the run made for a link between two files, and after a file was
// opened: the next file is refused, and the open one is stamped as itself.
TEST_F(LocalTargetTreeTest, AFolderSwappedForALinkMidRunIsRefused) {
    ASSERT_EQ(tree_.MakeFolder(At("dest/tree")), 0);
    int first = -1;
    ASSERT_EQ(tree_.OpenFile(At("dest/tree/a"), O_WRONLY | O_CREAT | O_TRUNC, 0666, first), 0);
    std::filesystem::rename(root_ / "dest/tree", root_ / "dest/tree.moved");
    MakeLink(At("outside"), "dest/tree");

    EXPECT_EQ(MarkOpenFileIncomplete(first), 0u);
    ::close(first);
    struct stat st {};
    ASSERT_EQ(::stat(At("dest/tree.moved/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 0);

    int second = -1;
    EXPECT_EQ(tree_.OpenFile(At("dest/tree/b"), O_WRONLY | O_CREAT | O_TRUNC, 0666, second), ELOOP);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(tree_.LinkMet(), At("dest/tree"));
    EXPECT_EQ(tree_.SetTimes(At("dest/tree/x"), 0, FileTimeOf(5)), ELOOP);
    EXPECT_EQ(Outside(), outsideBefore_);
}

// The folders on the way to the last file stay open for the next one, and each is checked to be
// still what its name leads to before it is used again: a move, a removal or a swap for a link of
// any folder on the way is seen, and the next file goes where its name leads, or is refused.
TEST_F(LocalTargetTreeTest, HeldFoldersAreCheckedBeforeTheyAreUsedAgain) {
    namespace fs = std::filesystem;
    struct Case {
        std::string what;
        std::string last;                             // the file before, below dest/t
        std::function<void(const fs::path&)> change;  // on dest/t
        std::string next;                             // the file after, below dest/t
        int error;
        std::string linkMet;  // below dest/t
    };
    const auto swap = [&](const fs::path& folder) {
        fs::rename(folder, folder.string() + ".moved");
        ASSERT_EQ(::symlink(At("outside").c_str(), folder.c_str()), 0);
    };
    const Case cases[] = {
        {"nothing", "u/v/a", [](const fs::path&) {}, "u/v/f", 0, ""},
        {"the folder held swapped", "u/v/a", [&](const fs::path& t) { swap(t / "u/v"); }, "u/v/f",
         ELOOP, "u/v"},
        // outside holds u/v too: only who the folder is tells it from the one held
        {"a folder above it swapped", "u/v/a", [&](const fs::path& t) { swap(t / "u"); }, "u/v/f",
         ELOOP, "u"},
        {"removed and made again", "u/v/a",
         [](const fs::path& t) {
             fs::remove_all(t / "u/v");
             fs::create_directory(t / "u/v");
         },
         "u/v/f", 0, ""},
        {"moved away and back", "u/v/a",
         [](const fs::path& t) {
             fs::rename(t / "u", t / "w");
             fs::rename(t / "w", t / "u");
         },
         "u/v/f", 0, ""},
        {"a folder beside it", "u/v/a", [](const fs::path&) {}, "u/x/f", 0, ""},
        {"a folder left before it was swapped", "u/x/a",
         [&](const fs::path& t) { swap(t / "u/v"); }, "u/v/f", ELOOP, "u/v"},
    };
    MakeDir("outside/u/v");
    outsideBefore_ = Outside();
    for (const Case& c : cases) {
        const fs::path t = root_ / "dest/t";
        fs::remove_all(t);
        MakeDir("dest/t/u/v");
        MakeDir("dest/t/u/x");
        for (const std::string& before : {std::string("u/v/first"), c.last}) {
            int file = -1;
            ASSERT_EQ(tree_.OpenFile(At("dest/t/" + before), O_WRONLY | O_CREAT, 0666, file), 0);
            ::close(file);
        }
        c.change(t);
        int file = -1;
        EXPECT_EQ(tree_.OpenFile(At("dest/t/" + c.next), O_WRONLY | O_CREAT, 0666, file), c.error)
            << c.what;
        if (file >= 0) {
            ::close(file);
            EXPECT_TRUE(fs::is_regular_file(t / c.next)) << c.what;
        }
        EXPECT_EQ(tree_.LinkMet(), c.linkMet.empty() ? "" : At("dest/t/" + c.linkMet)) << c.what;
        EXPECT_EQ(Outside(), outsideBefore_) << c.what;
    }
}

// The tree holds the folders of one path at a time, and none once it goes.
TEST_F(LocalTargetTreeTest, OnlyTheFoldersOfThePathInUseStayOpen) {
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();
    {
        LocalTargetTree tree;
        ASSERT_EQ(tree.Open(At("dest")), 0);
        for (const char* folder : {"a", "a/b", "a/b/c", "d", "d/e"}) {
            ASSERT_EQ(tree.MakeFolder(At("dest/") + folder), 0) << folder;
        }
        for (const char* path : {"a/b/c/f", "a/b/c/g", "a/b/f", "d/e/f", "d/f"}) {
            int file = -1;
            ASSERT_EQ(tree.OpenFile(At("dest/") + path, O_WRONLY | O_CREAT, 0666, file), 0);
            ::close(file);
            if (std::string(path) == "a/b/c/g") {
                EXPECT_EQ(openDescriptors(), before + 4);  // the root, a, a/b and a/b/c
            }
        }
        EXPECT_EQ(openDescriptors(), before + 2);  // the root and d
    }
    EXPECT_EQ(openDescriptors(), before);
}

// A FIFO or socket at a target is never opened for writing, and opening a FIFO never waits for a
// reader: it is refused (ENXIO) and named. A regular file or a device (as the user may name
// /dev/null) opens as it would, for blocking writes.
TEST_F(LocalTargetTreeTest, NoFifoOrSocketIsOpenedForWriting) {
    MakeFifo("dest/fifo");
    MakeFifo("dest/read-fifo");
    MakeSocket("dest/socket");
    // Someone reads that FIFO: opening it to write would succeed at once.
    const LocalFileHandle reader(::open(At("dest/read-fifo").c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.IsOpen());
    LocalTargetTree devices;
    ASSERT_EQ(devices.Open("/dev"), 0);
    struct Case {
        LocalTargetTree& tree;
        std::string path;
        int flags;
        int error;
    };
    constexpr int kNew = O_WRONLY | O_CREAT | O_TRUNC;
    constexpr int kResume = O_WRONLY | O_CREAT;
    const Case cases[] = {
        {tree_, At("dest/fifo"), kNew, ENXIO},      {tree_, At("dest/fifo"), kResume, ENXIO},
        {tree_, At("dest/read-fifo"), kNew, ENXIO}, {tree_, At("dest/read-fifo"), kResume, ENXIO},
        {tree_, At("dest/socket"), kNew, ENXIO},    {devices, "/dev/null", kNew, 0},
        {tree_, At("dest/sub/f"), kResume, 0},      {tree_, At("dest/sub/new"), kNew, 0},
    };
    for (const Case& c : cases) {
        int file = -1;
        EXPECT_EQ(c.tree.OpenFile(c.path, c.flags, 0666, file), c.error) << c.path;
        EXPECT_EQ(c.tree.FifoMet(), c.error == 0 ? "" : c.path) << c.path;
        EXPECT_EQ(c.tree.LinkMet(), "") << c.path;
        EXPECT_EQ(file >= 0, c.error == 0) << c.path;
        if (file >= 0) {
            EXPECT_EQ(::fcntl(file, F_GETFL) & O_NONBLOCK, 0) << c.path;
            ::close(file);
        }
    }
    char byte = 0;
    EXPECT_LE(::read(reader.Get(), &byte, 1), 0);  // nothing was written into it
    for (const char* other : {"dest/fifo", "dest/socket"}) {
        LocalFindData data;
        EXPECT_EQ(tree_.Inspect(At(other), data), LocalEntryKind::kFifo) << other;
        EXPECT_EQ(tree_.FifoMet(), At(other)) << other;
    }
    LocalFindData data;
    EXPECT_EQ(tree_.Inspect(At("dest/sub/f"), data), LocalEntryKind::kFile);
    EXPECT_EQ(tree_.FifoMet(), "");
    EXPECT_EQ(devices.Inspect("/dev/null", data), LocalEntryKind::kOther);
    EXPECT_EQ(devices.FifoMet(), "");
}

// A file opened to be written is held (flock) while its descriptor is open; O_TRUNC cuts it only
// once it is held, and one that another descriptor holds is refused untouched and named. A new
// file is made empty and opened for blocking writes.
TEST_F(LocalTargetTreeTest, AFileIsCutOnlyOnceItIsHeld) {
    MakeFile("dest/held", "theirs");
    MakeFile("dest/empty", "");
    const LocalFileHandle other(::open(At("dest/held").c_str(), O_RDONLY));
    ASSERT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
    constexpr int kNew = O_WRONLY | O_CREAT | O_TRUNC;
    constexpr int kResume = O_WRONLY | O_CREAT;
    struct Case {
        const char* path;
        int flags;
        int error;
        const char* content;  // what the file holds after the open
    };
    const Case cases[] = {
        {"dest/sub/f", kResume, 0, "ours"},
        {"dest/sub/f", kNew, 0, ""},
        {"dest/new", kNew, 0, ""},
        {"dest/empty", kNew, 0, ""},
        {"dest/held", kNew, EWOULDBLOCK, "theirs"},
        {"dest/held", kResume, EWOULDBLOCK, "theirs"},
    };
    for (const Case& c : cases) {
        int file = -1;
        EXPECT_EQ(tree_.OpenFile(At(c.path), c.flags, 0666, file), c.error) << c.path;
        EXPECT_EQ(tree_.HeldMet(), c.error == 0 ? "" : At(c.path)) << c.path;
        const LocalFileHandle opened(file);
        EXPECT_EQ(opened.IsOpen(), c.error == 0) << c.path;
        std::string content;
        std::ifstream(At(c.path)) >> content;
        EXPECT_EQ(content, c.content) << c.path;
        if (opened.IsOpen()) {
            EXPECT_EQ(::fcntl(opened.Get(), F_GETFL) & O_NONBLOCK, 0) << c.path;
            const LocalFileHandle second(::open(At(c.path).c_str(), O_RDONLY));
            EXPECT_NE(::flock(second.Get(), LOCK_EX | LOCK_NB), 0) << c.path;  // it is held
        }
    }
}

}  // namespace
