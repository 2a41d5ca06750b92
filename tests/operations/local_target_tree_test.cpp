#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "local_tree_fixture.h"
#include "platform/Clock.h"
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

}  // namespace
