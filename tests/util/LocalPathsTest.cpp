/*
 * Exercises the local path helpers, first as pure text functions and then against a real directory
 * tree. The text tests run tables through joining, splitting and validating, and show that the
 * drive and share helpers answer no for each path given. The tests on the LocalTree fixture build
 * a fresh temporary tree, add links where they need them, and check lookup, creation and listing.
 * Listings are sorted before they are compared.
 */
#include "src/util/local/LocalPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/util/local/LocalDirectory.h"

namespace {

namespace fs = std::filesystem;

// The element is cleaned before it is joined, so it cannot lead out of the base: "../etc/passwd"
// under "/dir" loses its ".." and gives "/dir/etc/passwd".
TEST(AppendPathElement, Table) {
    struct Case {
        const char* path;
        const char* element;
        const char* result;
        const char* why;
    };
    const Case cases[] = {
        {"/dir", "x", "/dir/x", "one separator added"},
        {"/dir/", "x", "/dir/x", "none added after a trailing one"},
        {"", "x", "x", "an empty path becomes the element"},
        {"/dir", "", "/dir", "an empty element changes nothing"},
        {"/", "x", "/x", "below the root"},
        {"/dir", "/x", "/dir/x", "a leading separator does not leave the base"},
        {"/dir", "//x//y", "/dir/x/y", "separator runs collapse"},
        {"/dir", "../etc/passwd", "/dir/etc/passwd", ".. never climbs above the base"},
        {"/dir", "a/../b", "/dir/b", ".. inside the element"},
        {"/dir", "a/./b/", "/dir/a/b/", ". dropped, trailing separator kept"},
        {"/dir", "..", "/dir", "nothing left of the element"},
        {"rel", "x", "rel/x", "relative base"},
        {"C:\\dir", "x", "C:\\dir/x", "no drive letters here"},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        // The path is changed in place and the new length comes back, for example 6 for "/dir"
        // with "x".
        size_t length = AppendPathElement(path, c.element);
        EXPECT_EQ(length, path.size()) << c.why;
        EXPECT_EQ(path, c.result) << c.why;
    }
}

// The split is at the last slash. The directory loses its trailing slashes, so "/a//b" gives "/a",
// except at the root, where "/b.txt" keeps "/". A backslash is an ordinary character of the name.
TEST(SplitPath, Table) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    };
    const Case cases[] = {
        {"/a/b.txt", "/a", "b.txt"},
        {"/b.txt", "/", "b.txt"},
        {"b.txt", "", "b.txt"},
        {"/a/", "/a", ""},
        {"/", "/", ""},
        {"a/b", "a", "b"},
        {"/a//b", "/a", "b"},
        {"", "", ""},
        {"C:\\b.txt", "", "C:\\b.txt"},
    };
    for (const auto& c : cases) {
        // Both outputs start with junk so that a row expecting an empty string proves it was
        // written, not just left alone.
        std::string directory = "junk";
        std::string name = "junk";
        SplitPath(c.path, directory, name);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

// The two kinds of output differ on a no: exists is set to false, while share keeps what the
// caller had in it.
TEST(DriveAndShareHelpers, AnswerNo) {
    for (const char* path : {"C:", "C:\\", "/", "\\\\srv\\share\\", "//srv/share"}) {
        bool exists = true;
        LocalFindData data;
        std::string share = "unchanged";
        EXPECT_FALSE(IsDriveRootPath(path, exists)) << path;
        EXPECT_FALSE(exists);
        // Set back to true, or the next check could pass on the value the first helper left.
        exists = true;
        EXPECT_FALSE(GetDriveRootInformation(path, exists, data)) << path;
        EXPECT_FALSE(exists);
        EXPECT_FALSE(ParseUncShareRoot(path, share)) << path;
        EXPECT_EQ(share, "unchanged");
        EXPECT_FALSE(GetUncShareRootInformation(path, data)) << path;
    }
}

TEST(ValidateLocalPath, Table) {
    struct Case {
        // A std::string because one row holds a zero byte, at which a plain C string would end.
        std::string path;
        bool valid;
        // Index of the first byte that is not allowed, or -1 for a valid path. In "/a\tb" the tab
        // is at index 2.
        int bad;
    };
    const Case cases[] = {
        {"/a/b", true, -1},  {"C:/a:b*?|<>\"", true, -1},  // legal characters in POSIX names
        {"/a\tb", false, 2}, {std::string("/a\0b", 4), false, 2}, {"/caf\xc3\xa9", true, -1},
    };
    for (const auto& c : cases) {
        // 99 is expected by no row, so the check on bad also proves that it is set for valid
        // paths.
        int bad = 99;
        EXPECT_EQ(ValidateLocalPath(c.path, bad), c.valid) << c.path;
        EXPECT_EQ(bad, c.bad) << c.path;
    }
}

// Gives each test its own tree: dir holds the folder sub, the five-byte file.txt and a named pipe.
class LocalTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters in this string, so it needs a
        // writable buffer, and root_ can be set only after the call succeeds.
        std::string pattern = (fs::temp_directory_path() / "paths.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "dir" / "sub");
        // The temporary stream closes at the end of the statement, so the five bytes are in the
        // file before a test asks for its size.
        std::ofstream(root_ / "dir" / "file.txt") << "12345";
        // A pipe is an entry that exists but is neither a file nor a directory. It is never opened
        // here, as opening one can block until the other end is opened.
        ASSERT_EQ(::mkfifo((root_ / "dir" / "pipe").c_str(), 0600), 0);
    }
    // remove_all deletes symbolic links themselves and does not follow them, so links that lead
    // back to a parent or out of the tree do no harm.
    void TearDown() override { fs::remove_all(root_); }
    std::string At(const std::string& rel) const { return (root_ / rel).string(); }

    fs::path root_;
};

TEST_F(LocalTree, LocalPathExists) {
    struct Case {
        std::string path;
        bool mustBeDirectory;
        bool exists;
        const char* name;
        uint32_t attributes;
    };
    const Case cases[] = {
        {At("dir/file.txt"), false, true, "file.txt", kLocalAttributeNormal},
        {At("dir/file.txt"), true, false, "", 0},
        {At("dir/sub"), true, true, "sub", kLocalAttributeDirectory},
        {At("dir/sub/"), true, true, "sub", kLocalAttributeDirectory},
        {At("dir/missing"), false, false, "", 0},
        {At("dir/pipe"), false, false, "", 0},  // neither a file nor a directory
        {At("dir/*.txt"), false, true, "file.txt", kLocalAttributeNormal},
        {At("dir/*.doc"), false, false, "", 0},
        {"/", true, true, "/", kLocalAttributeDirectory},
        {"", false, false, "", 0},
    };
    for (const auto& c : cases) {
        LocalFindData data;
        EXPECT_EQ(LocalPathExists(c.path, data, c.mustBeDirectory), c.exists) << c.path;
        // Name and attributes are compared only for paths that are found; the values in the other
        // rows are placeholders.
        if (c.exists) {
            EXPECT_EQ(data.fileName, c.name) << c.path;
            EXPECT_EQ(data.attributes, c.attributes) << c.path;
        }
    }
    LocalFindData data;
    ASSERT_TRUE(LocalPathExists(At("dir/file.txt"), data, false));
    EXPECT_EQ(data.size, 5u);
    // A FILETIME of this century: after 2000-01-01.
    EXPECT_GT(data.lastWriteTime, 125911584000000000ULL);
}

// The path is cut at the deepest directory that exists. For "dir/new/deeper/" that is "dir", with
// "new/deeper" missing and the trailing slash dropped. If the whole path exists, missing becomes
// empty, which also shows that the earlier result is overwritten.
TEST_F(LocalTree, FindExistingParentAndCreate) {
    std::string existing;
    std::string missing;
    EXPECT_TRUE(FindExistingParentDirectory(At("dir/new/deeper/"), existing, missing));
    EXPECT_EQ(existing, At("dir"));
    EXPECT_EQ(missing, "new/deeper");
    EXPECT_TRUE(FindExistingParentDirectory(At("dir/sub"), existing, missing));
    EXPECT_EQ(existing, At("dir/sub"));
    EXPECT_EQ(missing, "");
    EXPECT_FALSE(FindExistingParentDirectory("nowhere-relative/x", existing, missing));

    // Two levels are missing here, so one call has to create both "new" and "deeper".
    EXPECT_TRUE(CreateDirectoryPath(At("dir/new/deeper")));
    EXPECT_TRUE(fs::is_directory(At("dir/new/deeper")));
    // A plain file stands where a parent directory is needed, so creation has to fail.
    EXPECT_FALSE(CreateDirectoryPath(At("dir/file.txt/below")));
}

TEST_F(LocalTree, ListLocalDirectory) {
    fs::create_symlink(root_ / "dir" / "file.txt", root_ / "dir" / "link-to-file");
    fs::create_symlink(root_ / "dir", root_ / "dir" / "sub" / "loop");  // back to a parent
    fs::create_symlink(root_ / "dir" / "sub", root_ / "dir" / "link-to-sub");
    fs::create_symlink(root_ / "gone", root_ / "dir" / "dangling");

    // Marks directories with a slash, so one comparison checks names and kinds together. Sorting
    // is needed because a directory is read in no fixed order.
    auto names = [](const std::vector<LocalFindData>& list) {
        std::vector<std::string> out;
        for (const auto& entry : list) {
            out.push_back(entry.fileName +
                          (entry.attributes == kLocalAttributeDirectory ? "/" : ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<LocalFindData> list;
    // Links are listed as what they lead to: link-to-sub shows as a directory and link-to-file as
    // a file. The pipe and the dangling link do not appear.
    EXPECT_EQ(ListLocalDirectory(At("dir"), list, false), kListNoMoreFiles);
    EXPECT_EQ(names(list), (std::vector<std::string>{"../", "./", "file.txt", "link-to-file",
                                                     "link-to-sub/", "sub/"}));
    list.clear();
    EXPECT_EQ(ListLocalDirectory(At("dir"), list, true), kListNoMoreFiles);
    EXPECT_EQ(names(list), (std::vector<std::string>{"../", "./", "link-to-sub/", "sub/"}));

    // Through a link the way back up is known too: "loop" leads to a folder on the way.
    list.clear();
    EXPECT_EQ(ListLocalDirectory(At("dir/link-to-sub"), list, false), kListNoMoreFiles);
    EXPECT_EQ(names(list), (std::vector<std::string>{"../", "./"}));

    list.clear();
    // A directory that is not there gives the code 3 instead of kListNoMoreFiles, and adds no
    // entries.
    EXPECT_EQ(ListLocalDirectory(At("missing"), list, false), 3u);
    EXPECT_TRUE(list.empty());
}

// What a listing leaves out it names, with why: no file, a loop, or an entry it could not look up.
TEST_F(LocalTree, ListLocalDirectoryNamesWhatItLeavesOut) {
    fs::create_symlink(root_ / "dir", root_ / "dir" / "sub" / "loop");
    fs::create_symlink(root_ / "gone", root_ / "dir" / "dangling");
    fs::create_symlink("/dev/null", root_ / "dir" / "device");
    // Turns each entry into "name: reason" and sorts the result, so that a wrong reason fails as
    // clearly as a missing name.
    auto left = [](const std::vector<LeftOutEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& entry : entries) {
            const char* why = entry.reason == LeftOutReason::NotAFile      ? "no file"
                              : entry.reason == LeftOutReason::LoopingLink ? "loop"
                                                                           : "unread";
            out.push_back(entry.name + ": " + why);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // Only leftOut is compared in this test, so list is not cleared between the calls.
    std::vector<LocalFindData> list;
    std::vector<LeftOutEntry> leftOut;
    EXPECT_EQ(ListLocalDirectory(At("dir"), list, false, &leftOut), kListNoMoreFiles);
    EXPECT_EQ(left(leftOut),
              (std::vector<std::string>{"dangling: unread", "device: no file", "pipe: no file"}));
    leftOut.clear();
    EXPECT_EQ(ListLocalDirectory(At("dir/sub"), list, false, &leftOut), kListNoMoreFiles);
    EXPECT_EQ(left(leftOut), (std::vector<std::string>{"loop: loop"}));
    // Folders only: what is no folder is not looked for.
    leftOut.clear();
    // The pipe and the device are no longer reported, but the dangling link still is, since its
    // target cannot be looked up to tell whether it is a folder.
    EXPECT_EQ(ListLocalDirectory(At("dir"), list, true, &leftOut), kListNoMoreFiles);
    EXPECT_EQ(left(leftOut), (std::vector<std::string>{"dangling: unread"}));
}

}  // namespace
