/*
 * Checks the helpers that turn names, paths, records and times from a transfer into what the local
 * Linux system takes. The first tests work on text and records alone: they clean a name, make a
 * path absolute, and find a record's parent. The tests built on LocalTreeTest make real entries
 * below root_ and compare what the helpers report with what is on disk. Results that are numbers
 * are error codes, with 0 for success, and many output strings start as "junk" to show that they
 * are overwritten even on failure.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "local_tree_fixture.h"
#include "platform/Clock.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/local/LocalFileName.h"
#include "src/operations/local/LocalFileObjects.h"
#include "src/operations/local/LocalFileTimes.h"
#include "src/operations/local/LocalPathText.h"
#include "src/operations/local/ShellFileObject.h"

namespace {

// Only the slash and the NUL byte are replaced, each by one underscore, and every other byte
// stays, UTF-8 included. "../../etc/passwd" keeps its dots but loses its separators, so it becomes
// the single name ".._.._etc_passwd".
TEST(LocalFileName, SanitizesOnlyWhatLinuxForbids) {
    struct Case {
        std::string name;
        std::string sanitized;
    };
    const Case cases[] = {
        {"a:b*c?.txt", "a:b*c?.txt"},  // legal here; renaming them would lose the server's name
        {"<x>|\"y\"\\z", "<x>|\"y\"\\z"},
        {"dir/file", "dir_file"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {std::string("a\0b", 3), "a_b"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // SanitizeFileName rewrites its argument in place, so it works on a copy and the failure
        // message can still show the name as given.
        std::string name = c.name;
        SanitizeFileName(name);
        EXPECT_EQ(name, c.sanitized) << c.name;
    }
}

TEST(LocalPathText, RelativeAndAbsolute) {
    struct Case {
        std::string path;
        std::string base;
        // Being relative and being convertible are separate answers: "sub" without a base is
        // relative but cannot be made absolute, while an empty path is neither.
        bool relative;
        bool made;
        std::string absolute;
    };
    // Dot parts are folded against the base. For "./a/../../b/." taken in "/work/up", "a" is
    // entered and left, the second ".." drops "up", and "b" is added, which gives "/work/b". Going
    // up stops at the root, so "../../.." from "/work" gives "/".
    const Case cases[] = {
        {"sub", "/work", true, true, "/work/sub"},
        {"dir/file", "/work/", true, true, "/work/dir/file"},
        {"/x/y", "/work", false, true, "/x/y"},
        {"C:\\dir", "/work", true, true, "/work/C:\\dir"},  // no drive letters here
        {"dir/", "/work", true, true, "/work/dir/"},
        // A command line's relative path may lead above the folder it is taken in.
        {"../x", "/work/up", true, true, "/work/x"},
        {"..", "/work/up", true, true, "/work"},
        {"./a/../../b/.", "/work/up", true, true, "/work/b"},
        {"../../..", "/work", true, true, "/"},
        {"sub", "", true, false, ""},
        {"", "/work", false, false, ""},
    };
    for (const Case& c : cases) {
        std::string result = "junk";
        EXPECT_EQ(IsRelativeLocalPath(c.path), c.relative) << c.path;
        EXPECT_EQ(MakeAbsoluteLocalPath(c.path, c.base, result), c.made) << c.path;
        EXPECT_EQ(result, c.absolute) << c.path;
    }
}

TEST(LocalFileObjects, NullObjects) {
    LocalFindData data;
    std::string path = "junk";
    std::string directory = "junk";
    std::string name = "junk";
    std::vector<std::unique_ptr<FileSystemObject>> items;
    EXPECT_FALSE(FileSystemObjectIsFile(nullptr));
    EXPECT_FALSE(FileSystemObjectIsDirectory(nullptr));
    EXPECT_FALSE(GetFileSystemObjectInformation(nullptr, data));
    GetFileSystemObjectPath(nullptr, path);
    SplitFileSystemObjectPath(nullptr, directory, name);
    // One comparison covers all three outputs: the joined text is empty only if each "junk" was
    // cleared.
    EXPECT_EQ(path + directory + name, "");
    EXPECT_FALSE(GetParentFileSystemObject(nullptr));
    // Enumerating null counts as success with nothing found, unlike a folder that does not exist,
    // which gives an error code.
    EXPECT_EQ(EnumerateLocalDirectory(nullptr, items), 0u);
    EXPECT_FALSE(CreateFileSystemObjectForPath(""));
}

// The parent's path and name come from splitting the child's folder: a file in "/a/b" has the
// parent named "b" in "/a". A trailing slash changes nothing, and the root is its own parent with
// an empty name.
TEST(LocalFileObjects, ParentOfRecord) {
    struct Case {
        std::string path;
        std::string parentPath;
        std::string parentName;
    };
    const Case cases[] = {
        {"/a/b", "/a", "b"},
        {"/a/b/", "/a", "b"},
        {"/a", "/", "a"},
        {"/", "/", ""},
    };
    for (const Case& c : cases) {
        FileAttributes record;
        record.SetPath(std::string_view(c.path));
        record.SetName(std::string_view("f"));
        record.size = 77;
        auto parent = GetParentFileSystemObject(&record);
        ASSERT_TRUE(parent) << c.path;
        // The type is asserted before the static_cast, which checks nothing itself and would be
        // undefined behaviour on another kind of object.
        ASSERT_EQ(parent->GetType(), kFileAttributesType);
        const auto& p = static_cast<const FileAttributes&>(*parent);
        EXPECT_EQ(p.GetPath(), c.parentPath) << c.path;
        EXPECT_EQ(p.GetName(), c.parentName) << c.path;
        EXPECT_EQ(p.size, 77u) << c.path;  // the child's other fields stay
    }
}

TEST_F(LocalTreeTest, RecordPathsAndListing) {
    MakeDir("d/sub");
    MakeFile("d/f.txt");
    // The pipe is there to be left out: the listing expected below has folders and regular files,
    // but no "pipe".
    MakeFifo("d/pipe");
    FileAttributes folder;
    folder.SetPath(std::string_view(root_.string()));
    folder.SetName(std::string_view("d"));
    std::string path;
    GetFileSystemObjectPath(&folder, path);
    EXPECT_EQ(path, At("d"));
    std::string directory;
    std::string name;
    SplitFileSystemObjectPath(&folder, directory, name);
    EXPECT_EQ(directory, root_.string());
    EXPECT_EQ(name, "d");

    std::vector<std::unique_ptr<FileSystemObject>> items;
    ASSERT_EQ(EnumerateLocalDirectory(&folder, items), 0u);
    // A set makes the comparison independent of the order in which the directory is read.
    std::set<std::string> names;
    for (const auto& item : items) {
        ASSERT_EQ(item->GetType(), kFileAttributesType);
        const auto& record = static_cast<const FileAttributes&>(*item);
        // An item's path is the folder that was listed, so path and name together lead to the
        // entry.
        EXPECT_EQ(record.GetPath(), At("d"));
        names.insert(record.GetName());
    }
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "f.txt", "sub"}));

    FileAttributes missing;
    missing.SetPath(std::string_view(At("nowhere")));
    items.clear();
    EXPECT_EQ(EnumerateLocalDirectory(&missing, items), 3u);
}

TEST_F(LocalTreeTest, CurrentDirectory) {
    // With a null buffer getcwd allocates one of the needed length, which has to be freed. The
    // working directory belongs to the whole process, so it is put back for the tests that follow.
    char* saved = ::getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    // Deeper than the 260 characters a fixed buffer would hold.
    std::string deep = "d";
    // Each round adds 26 characters, so 30 rounds and the leading "d" make 781, well over 260 even
    // before the root is counted.
    for (int i = 0; i < 30; ++i) {
        deep += "/a-fairly-long-folder-name";
    }
    MakeDir(deep);
    ASSERT_EQ(::chdir(At(deep).c_str()), 0);
    std::string path;
    EXPECT_TRUE(GetCurrentDirectoryPath(path));
    EXPECT_EQ(path, At(deep));
    ASSERT_EQ(::chdir(saved), 0);
    ::free(saved);
}

// Counts file time ticks from the Unix epoch. Negative seconds give a value below
// kFileTimeUnixEpoch, which is how the cases before 1970 are made.
uint64_t FileTimeOf(int64_t seconds) {
    return platform::kFileTimeUnixEpoch + seconds * platform::kFileTimeTicksPerSecond;
}

TEST_F(LocalTreeTest, SetFileTimes) {
    // Known old times let the test tell a time left alone from one set to the present moment.
    const int64_t kOldAccess = 1000000000;
    const int64_t kOldWrite = 1100000000;
    struct Case {
        const char* what;
        uint64_t access;
        uint64_t write;
        uint32_t result;
        int64_t accessAfter;
        int64_t writeAfter;
    };
    const Case cases[] = {
        {"both set", FileTimeOf(1500000000), FileTimeOf(1600000000), 0, 1500000000, 1600000000},
        {"zero leaves the time alone", 0, FileTimeOf(1600000000), 0, kOldAccess, 1600000000},
        {"both zero", 0, 0, 0, kOldAccess, kOldWrite},
        {"before 1970", FileTimeOf(-86400), FileTimeOf(-1), 0, -86400, -1},
        {"beyond 63 bits", 0, ~0ULL, 87, kOldAccess, kOldWrite},
    };
    const std::string path = At("f");
    for (const Case& c : cases) {
        // The file is stamped afresh in every round; otherwise a case that expects the old times
        // would see those set by the case before it.
        MakeFile("f");
        const timespec old[2] = {{kOldAccess, 0}, {kOldWrite, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        EXPECT_EQ(SetLocalFileTimes(path, 0, c.access, c.write), c.result) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_atim.tv_sec, c.accessAfter) << c.what;
        EXPECT_EQ(st.st_mtim.tv_sec, c.writeAfter) << c.what;
    }
    // 1900-01-01 00:00:00, which an unreadable listed date is shown as, is a time like any other
    // here: whether a listed time is known is for the caller to tell (ext4 keeps no such time,
    // so the times are looked at before they are set).
    timespec times[2] = {};
    ASSERT_TRUE(LocalFileTimespecs(kUnknownListingDate, kUnknownListingDate, times));
    for (const timespec& t : times) {
        // From 1900 to 1970 there are 25567 days, 17 of them leap days, and 25567 * 86400 is
        // 2208988800 seconds.
        EXPECT_EQ(t.tv_sec, -2208988800);
        EXPECT_EQ(t.tv_nsec, 0);
    }
    EXPECT_EQ(SetLocalFileTimes(At("missing"), 0, 0, FileTimeOf(1)), 2u);
    EXPECT_EQ(SetLocalFileTimes("", 0, 0, FileTimeOf(1)), 87u);
    // Handed on as a C string, this path would end at the NUL and name "f" instead, so it is
    // refused just like an empty one.
    EXPECT_EQ(SetLocalFileTimes(std::string("f\0x", 3), 0, 0, FileTimeOf(1)), 87u);
}

}  // namespace
