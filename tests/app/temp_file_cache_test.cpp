// The temp-file cache: free names claimed in the cache folder, the records' life, and deletion.

#include "src/app/TempFileCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with its contents at the end. If it cannot be made, path
// stays empty.
struct TempFolder {
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tempcacheXXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so the pattern must be a
        // writable string.
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~TempFolder() {
        std::error_code error;
        // The overload with an error code reports a failure there instead of throwing, which a
        // destructor must not do.
        fs::remove_all(path, error);
    }
    fs::path path;
};

FileAttributes Remote(const std::string& path, const std::string& name, uint64_t size = 0) {
    FileAttributes item;
    item.SetPath(path);
    item.SetName(name);
    item.attributes = kAttributeFile;
    item.size = size;
    return item;
}

// The stream is a temporary, so the file is closed and its one byte written before the function
// returns.
void Touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

// The plain name is tried first, then _1, _2 and so on, and the lowest free number wins even if a
// higher one is taken. The number goes before the last '.', or at the end without one. For
// ".profile" that dot is the first character, giving "_1.profile"; for ".." it is the second,
// giving "._1.".
TEST(TempFileCache, CreateClaimsTheFirstFreeName) {
    struct Case {
        const char* remoteName;
        std::vector<std::string> present;  // in the cache folder before
        const char* expected;
    };
    const Case cases[] = {
        {"a.txt", {}, "a.txt"},
        {"a.txt", {"a.txt", "a_1.txt"}, "a_2.txt"},
        {"a.txt", {"a.txt", "a_2.txt"}, "a_1.txt"},
        {"README", {"README"}, "README_1"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar_1.gz"},  // split at the last '.'
        {".profile", {".profile"}, "_1.profile"},
        {"x/y.txt", {}, "x_y.txt"},  // made safe for a local name
        {"..", {}, "._1."},          // the folder itself is taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remoteName);
        TempFolder folder;
        for (const std::string& name : c.present) {
            Touch(folder.path / name);
        }
        // The cache asks for its folder through this callback, which refers to the local folder
        // object. The folder is declared first, so it outlives the cache, whose destructor still
        // deletes files in it.
        TempFileCache cache([&] { return folder.path.string(); });
        FileAttributes local;
        ASSERT_TRUE(cache.CreateTempFile("site", Remote("/pub", c.remoteName, 42), local, 7));
        EXPECT_EQ(local.GetName(), c.expected);
        EXPECT_EQ(local.GetPath(), folder.path.string());
        EXPECT_EQ(local.size, 42u);  // the remote item's attributes
        struct stat st {};
        // lstat does not follow links, so this looks at the name itself. The claimed file is empty
        // and open to its owner only; the 42 bytes above are the remote item's size, not that of
        // the local file.
        ASSERT_EQ(::lstat((folder.path / c.expected).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_size, 0);
    }
}

// A name held by a link (even one to nothing) is taken: the new file is never made through it.
TEST(TempFileCache, CreateNeverWritesThroughALink) {
    TempFolder folder;
    // Nothing exists at the target, so a create that followed the link would make a file there,
    // and the last check would find it.
    const fs::path target = folder.path / "elsewhere";
    fs::create_symlink(target, folder.path / "a.txt");
    TempFileCache cache([&] { return folder.path.string(); });
    FileAttributes local;
    ASSERT_TRUE(cache.CreateTempFile("site", Remote("/", "a.txt"), local, 0));
    EXPECT_EQ(local.GetName(), "a_1.txt");
    EXPECT_FALSE(fs::exists(target));
}

// An empty folder name, a folder that does not exist and a regular file in place of a folder must
// each fail, and none may leave a record behind.
TEST(TempFileCache, CreateFailsWithoutAUsableFolder) {
    TempFolder folder;
    Touch(folder.path / "file");
    const std::string cases[] = {"", (folder.path / "missing").string(),
                                 (folder.path / "file").string()};
    for (const std::string& cacheFolder : cases) {
        SCOPED_TRACE(cacheFolder);
        TempFileCache cache([&] { return cacheFolder; });
        FileAttributes local;
        EXPECT_FALSE(cache.CreateTempFile("site", Remote("/", "a.txt"), local, 0));
        EXPECT_EQ(cache.size(), 0u);
    }
}

// Creating a record counts as the first reference and stores the caller's last argument, here 7.
// From there the count goes 1, 3 after two AddRef calls, 2 after one release and 0 after two more.
TEST(TempFileCache, RecordLifeAndKeys) {
    TempFolder folder;
    TempFileCache cache([&] { return folder.path.string(); });
    const FileAttributes remote = Remote("/pub", "a.txt");
    FileAttributes local;
    ASSERT_TRUE(cache.CreateTempFile("site", remote, local, 7));

    FileAttributes found;
    int count = 0, value = 0, modified = 0;
    ASSERT_TRUE(cache.LookupTempFile("site", remote, found, count, value, modified));
    EXPECT_EQ(found.GetName(), "a.txt");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(modified, 0);

    // The mark lasts: it is still set after the references change.
    EXPECT_TRUE(cache.MarkTempFileModified("site", remote));
    EXPECT_TRUE(cache.AddRefTempFile("site", remote));
    EXPECT_TRUE(cache.AddRefTempFile("site", remote));
    EXPECT_TRUE(cache.ReleaseTempFile("site", remote));
    ASSERT_TRUE(cache.LookupTempFile("site", remote, found, count, value, modified));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(modified, 1);
    EXPECT_TRUE(cache.ReleaseTempFile("site", remote));
    EXPECT_TRUE(cache.ReleaseTempFile("site", remote));
    ASSERT_TRUE(cache.LookupTempFile("site", remote, found, count, value, modified));
    EXPECT_EQ(count, 0);  // a record at 0 stays

    // The key is the session text, the remote path and the remote name together.
    const std::pair<std::string, FileAttributes> others[] = {
        {"other", remote}, {"site", Remote("/other", "a.txt")}, {"site", Remote("/pub", "b.txt")}};
    for (const auto& [text, item] : others) {
        EXPECT_FALSE(cache.LookupTempFile(text, item, found, count, value, modified));
        EXPECT_FALSE(cache.MarkTempFileModified(text, item));
        EXPECT_FALSE(cache.AddRefTempFile(text, item));
        EXPECT_FALSE(cache.ReleaseTempFile(text, item));
        EXPECT_TRUE(cache.RemoveTempFile(text, item));  // true without a record too
    }
    // The removals above returned true without a matching record, so only the file's presence
    // shows that they left it alone.
    EXPECT_TRUE(fs::exists(folder.path / "a.txt"));

    // Removal, not the count reaching 0, is what deletes the file and its record.
    EXPECT_TRUE(cache.RemoveTempFile("site", remote));
    EXPECT_FALSE(fs::exists(folder.path / "a.txt"));
    EXPECT_EQ(cache.size(), 0u);
}

// Lookup checks the disk as well as the records. When the file was deleted behind the cache's
// back, the call fails and also forgets the record, so no caller is handed a name with nothing
// behind it.
TEST(TempFileCache, LookupDropsARecordWhoseFileIsGone) {
    TempFolder folder;
    TempFileCache cache([&] { return folder.path.string(); });
    const FileAttributes remote = Remote("/pub", "a.txt");
    FileAttributes local;
    ASSERT_TRUE(cache.CreateTempFile("site", remote, local, 0));
    fs::remove(folder.path / "a.txt");
    FileAttributes found;
    int count = 0, value = 0, modified = 0;
    EXPECT_FALSE(cache.LookupTempFile("site", remote, found, count, value, modified));
    EXPECT_EQ(cache.size(), 0u);
}

// Deletion goes by the records, not by the folder: "unrelated" lies beside the cached files and
// survives.
TEST(TempFileCache, RemoveAllDeletesEveryRecordedFile) {
    TempFolder folder;
    Touch(folder.path / "unrelated");
    Touch(folder.path / "added");
    {
        TempFileCache cache([&] { return folder.path.string(); });
        FileAttributes local;
        ASSERT_TRUE(cache.CreateTempFile("s", Remote("/", "a.txt"), local, 0));
        ASSERT_TRUE(cache.CreateTempFile("s", Remote("/", "b.txt"), local, 0));
        FileAttributes added = Remote(folder.path.string(), "added");
        // A file that already existed is handed over here. From then on the cache treats it like
        // one it created, so RemoveAll deletes it too.
        ASSERT_TRUE(cache.AddTempFile("s", Remote("/", "c.txt"), added, 0));
        cache.RemoveAll();
        EXPECT_EQ(cache.size(), 0u);
        EXPECT_FALSE(fs::exists(folder.path / "a.txt"));
        EXPECT_FALSE(fs::exists(folder.path / "b.txt"));
        EXPECT_FALSE(fs::exists(folder.path / "added"));
        // The cache can still be used after RemoveAll. This last file is left for the destructor
        // at the end of the block.
        ASSERT_TRUE(cache.CreateTempFile("s", Remote("/", "d.txt"), local, 0));
    }
    // Going out of scope deletes too.
    EXPECT_FALSE(fs::exists(folder.path / "d.txt"));
    EXPECT_TRUE(fs::exists(folder.path / "unrelated"));
}

}  // namespace
