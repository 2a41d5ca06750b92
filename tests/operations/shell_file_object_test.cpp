/*
 * Builds small real directory trees on disk and checks how local items are parsed, classified,
 * enumerated, walked and serialized. A shared fixture fills one folder with files, folders, a
 * pipe, a socket, working links, dangling links and link loops, and the tests compare what each
 * call makes of them. Creating an item from a path yields null when the path cannot be resolved,
 * while a ShellFileObject built directly accepts a missing path, so both routes are tried. The
 * walk test feeds the enumeration's output back in as the next folder to list. The record tests
 * work on byte buffers alone and need no tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "local_tree_fixture.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/local/LocalFileObjects.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/operations/local/ShellFolderEnumeration.h"
#include "src/operations/local/ShellPath.h"
#include "src/util/SerializeBuffer.h"

namespace {

using Objects = std::vector<std::unique_ptr<FileSystemObject>>;

// Comparing sets makes the tests independent of the order in which the directory is read. The cast
// holds because local enumeration yields ShellFileObject items.
std::set<std::string> Names(const Objects& items) {
    std::set<std::string> names;
    for (const auto& item : items) {
        names.insert(std::string(static_cast<const ShellFileObject&>(*item).GetItemID()));
    }
    return names;
}

// One of every kind of entry a local folder can hold.
class ShellFolderTest : public LocalTreeTest {
  protected:
    void SetUp() override {
        LocalTreeTest::SetUp();
        MakeDir("top/sub");
        MakeFile("top/file.txt");
        MakeFile("top/.hidden");
        MakeFifo("top/pipe");
        MakeSocket("top/sock");
        // A link to /dev/null gives a character device without creating a device node, which needs
        // privileges.
        MakeLink("/dev/null", "top/device");
        MakeLink("file.txt", "top/to-file");
        MakeLink("sub", "top/to-sub");
        MakeLink(".", "top/to-self");   // a loop: the folder itself
        MakeLink("..", "top/to-root");  // a loop: the folder above
        MakeLink("missing", "top/dangling");
        MakeLink("ring-b", "top/ring-a");  // links that only lead to each other
        MakeLink("ring-a", "top/ring-b");
    }
};

TEST_F(ShellFolderTest, ItemKindsAndAttributes) {
    struct Case {
        const char* name;
        bool parses;
        bool file;
        bool directory;
        uint32_t attributes;  // of the find data; 0: none
        bool link;
    };
    // The link flag describes the entry itself and the other columns describe what it leads to:
    // "to-sub" is both a directory and a link, while "dangling" is a link with no attributes
    // because nothing is at its end.
    const Case cases[] = {
        {"file.txt", true, true, false, kLocalAttributeNormal, false},
        {"sub", true, false, true, kLocalAttributeDirectory, false},
        {"to-file", true, true, false, kLocalAttributeNormal, true},
        {"to-sub", true, false, true, kLocalAttributeDirectory, true},
        // Neither a file nor a directory: nobody may open them (a FIFO blocks the thread).
        {"pipe", true, false, false, 0, false},
        {"sock", true, false, false, 0, false},
        {"device", true, false, false, 0, true},
        {"dangling", false, false, false, 0, true},
        {"ring-a", false, false, false, 0, true},
    };
    for (const Case& c : cases) {
        const std::string path = At("top/") + c.name;
        std::unique_ptr<ShellFileObject> item = CreateFileSystemObjectForPath(path);
        ASSERT_EQ(item != nullptr, c.parses) << c.name;
        // What cannot be parsed may still be held by a record (a restart record, say).
        if (!item) {
            item = std::make_unique<ShellFileObject>(path);
        }
        EXPECT_EQ(item->IsRegularFile(), c.file || !c.parses) << c.name;  // missing: a file
        EXPECT_EQ(FileSystemObjectIsDirectory(item.get()), c.directory) << c.name;
        // A fresh structure for each entry keeps one entry's attributes from showing up in the
        // next; when GetFindData fails, the attributes must still read 0.
        LocalFindData data;
        EXPECT_EQ(item->GetFindData(data), c.attributes != 0) << c.name;
        EXPECT_EQ(data.attributes, c.attributes) << c.name;
        EXPECT_EQ(item->IsLink(), c.link) << c.name;
        EXPECT_TRUE(item->IsFileSystem()) << c.name;
        EXPECT_FALSE(item->IsMyComputer() || item->IsNetwork() || item->IsRoot()) << c.name;
    }
}

TEST_F(ShellFolderTest, EnumerationGivesFilesAndDirectoriesOnly) {
    auto top = CreateFileSystemObjectForPath(At("top"));
    ASSERT_TRUE(top);
    Objects items;
    ASSERT_EQ(EnumerateShellFolder(*top, items, false), 0u);
    // "to-self" and "to-root" lead to directories yet are left out, because entering them would
    // list a folder that is already on the path. The pipe, socket, device, dangling link and ring
    // are left out as neither file nor directory.
    EXPECT_EQ(Names(items),
              (std::set<std::string>{".hidden", "file.txt", "sub", "to-file", "to-sub"}));
    for (const auto& item : items) {
        LocalFindData data;
        ASSERT_TRUE(item->GetFindData(data));
        EXPECT_TRUE(data.attributes == kLocalAttributeNormal ||
                    data.attributes == kLocalAttributeDirectory);
    }
    items.clear();
    ASSERT_EQ(EnumerateShellFolder(*top, items, true), 0u);
    EXPECT_EQ(Names(items), (std::set<std::string>{"sub", "to-sub"}));

    // Emptied before the refused calls, so the final check shows that none of them added an item.
    items.clear();
    auto file = CreateFileSystemObjectForPath(At("top/file.txt"));
    EXPECT_EQ(EnumerateShellFolder(*file, items, false), kShellErrorInvalidArgument);
    auto pipe = CreateFileSystemObjectForPath(At("top/pipe"));
    EXPECT_EQ(EnumerateLocalDirectory(pipe.get(), items), 87u);
    ShellFileObject gone(At("top/gone"));
    EXPECT_EQ(EnumerateLocalDirectory(&gone, items), 87u);  // a missing item is no folder
    EXPECT_TRUE(items.empty());
}

// A walk down every folder the enumeration gives must end, however the links go round.
TEST_F(LocalTreeTest, RecursiveWalkThroughLinksEnds) {
    MakeDir("a/deep");
    MakeDir("b");
    MakeFile("a/deep/f");
    MakeFile("b/g");
    MakeLink("../b", "a/to-b");
    MakeLink("../a", "b/to-a");      // a -> b -> a
    MakeLink("../..", "a/deep/up");  // back to the top of the walk
    std::vector<std::unique_ptr<FileSystemObject>> pending;
    pending.push_back(CreateFileSystemObjectForPath(At("")));
    std::set<std::string> seen;
    int steps = 0;
    // The cap turns an endless walk into a failed expectation instead of a hang. Each step lists
    // one folder, and the expected tree takes seven: the top, a, a/deep, a/to-b, b, b/to-a and
    // b/to-a/deep.
    while (!pending.empty() && steps++ < 1000) {
        // Ownership is taken out before pop_back, which would otherwise destroy the folder about
        // to be listed.
        std::unique_ptr<FileSystemObject> folder = std::move(pending.back());
        pending.pop_back();
        Objects items;
        ASSERT_EQ(EnumerateLocalDirectory(folder.get(), items), 0u);
        for (auto& item : items) {
            std::string path;
            // The path is read before the item may be moved into the pending list, after which it
            // would be null here.
            GetFileSystemObjectPath(item.get(), path);
            seen.insert(path.substr(root_.string().size()));
            if (FileSystemObjectIsDirectory(item.get())) {
                pending.push_back(std::move(item));
            }
        }
    }
    EXPECT_LT(steps, 1000);
    // A link is followed once from outside its target: /b/to-a appears with its contents, but
    // /b/to-a/to-b does not, since it would lead back into /b. For the same reason a/deep/up is
    // missing.
    EXPECT_EQ(seen,
              (std::set<std::string>{"/a", "/a/deep", "/a/deep/f", "/a/to-b", "/a/to-b/g", "/b",
                                     "/b/g", "/b/to-a", "/b/to-a/deep", "/b/to-a/deep/f"}));
}

TEST_F(ShellFolderTest, ParsePath) {
    // The relative cases need a known current directory, which belongs to the whole process.
    ASSERT_EQ(::chdir(At("top").c_str()), 0);
    struct Case {
        std::string text;
        bool ok;
        std::string path;
    };
    // The case with an embedded null passes its length, 9, explicitly; built from the bare
    // literal, the string would end after "fi" and test something else.
    const Case cases[] = {
        {At("top/file.txt"), true, At("top/file.txt")},
        {At("top/sub/"), true, At("top/sub")},
        {At("top/sub/../file.txt"), true, At("top/file.txt")},
        {"file.txt", true, At("top/file.txt")},  // relative: below the current directory
        {"./sub", true, At("top/sub")},
        {"/", true, "/"},
        {"//", true, "/"},                  // no network paths here
        {At("top/file.txt/x"), false, ""},  // nothing lies below a file
        {At("top/pipe/x"), false, ""},
        {At("top/missing"), false, ""},
        {At("top/missing/sub"), false, ""},
        {"", false, ""},
        {std::string("fi\0le.txt", 9), false, ""},
        {"\\\\\\\\\\Network", false, ""},  // no virtual folders
    };
    for (const Case& c : cases) {
        // Starts with a value so that a refused parse is seen to clear the output rather than
        // leave it untouched.
        std::string path = "junk";
        EXPECT_EQ(ParseShellPath(c.text, path), c.ok) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
    }
    // Moves the process out of the test's tree, so that later tests do not run from inside it.
    ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(ShellFolderTest, ParentsUpToTheRoot) {
    auto item = CreateFileSystemObjectForPath(At("top/sub"));
    ASSERT_TRUE(item);
    std::unique_ptr<FileSystemObject> parent = GetParentFileSystemObject(item.get());
    ASSERT_TRUE(parent);
    std::string path;
    GetFileSystemObjectPath(parent.get(), path);
    EXPECT_EQ(path, At("top"));
    // The test makes no /top, so this item is built directly; its parent has to be found all the
    // same.
    ShellFileObject top("/top");
    parent = GetParentFileSystemObject(&top);
    ASSERT_TRUE(parent);
    // This reference points into the object that parent owns, so parent must not be reassigned
    // while root is still in use below.
    const auto& root = static_cast<const ShellFileObject&>(*parent);
    EXPECT_TRUE(root.IsDesktop());
    EXPECT_TRUE(root.IsDirectoryOrSpecial());
    EXPECT_FALSE(GetParentFileSystemObject(&root));
    EXPECT_FALSE(GetParentFileSystemObject(nullptr));
    std::string name;
    EXPECT_TRUE(root.GetDisplayName(name));
    EXPECT_EQ(name, "/");
}

TEST_F(ShellFolderTest, SaveAndLoadRoundTrip) {
    for (const std::string& path : {At("top/file.txt"), At("top/sub"), std::string("/")}) {
        auto item = CreateFileSystemObjectForPath(path);
        ASSERT_TRUE(item) << path;
        SerializeBuffer buffer;
        item->Save(buffer);
        buffer.WriteInt(42);  // what follows in the record stays readable
        std::unique_ptr<ShellFileObject> loaded;
        ASSERT_EQ(LoadShellFileObject(buffer, &loaded), 0u) << path;
        ASSERT_TRUE(loaded) << path;
        EXPECT_TRUE(loaded->Equals(*item)) << path;
        EXPECT_EQ(loaded->IsDirectoryOrSpecial(), item->IsDirectoryOrSpecial()) << path;
        int32_t next = 0;
        EXPECT_EQ(buffer.ReadInt(&next), 0u);
        EXPECT_EQ(next, 42);
    }
    // A remote record is a different kind of item, so a local item must compare unequal to it
    // instead of being treated as one of its own kind.
    FileAttributes record;
    ShellFileObject item(At("top/file.txt"));
    EXPECT_FALSE(item.Equals(record));
}

// Success and object are checked separately, because the "empty block" case loads with result 0
// and still yields no object. Callers that need an item cannot rely on the result code alone.
TEST(ShellFileObjectLoad, RefusesBadRecords) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t result;
        bool object;
    };
    const Case cases[] = {
        {"nothing", {}, 13, false},
        {"short count", {4, 0}, 13, false},
        {"block longer than the buffer", {9, 0, 0, 0, 3, 0, 'a', 0, 0}, 13, false},
        {"empty block", {0, 0, 0, 0}, 0, false},
        {"element past the block", {4, 0, 0, 0, 9, 0, 'a', 0}, 13, false},
        {"dot dot element", {6, 0, 0, 0, 4, 0, '.', '.', 0, 0}, 13, false},
        {"good", {5, 0, 0, 0, 3, 0, 'a', 0, 0}, 0, true},
    };
    for (const Case& c : cases) {
        SerializeBuffer buffer(c.bytes.data(), c.bytes.size());
        // The output starts out holding an object, so a refused or empty record has to reset it
        // and not merely leave it alone.
        std::unique_ptr<ShellFileObject> out = std::make_unique<ShellFileObject>("/x");
        EXPECT_EQ(LoadShellFileObject(buffer, &out), c.result) << c.what;
        EXPECT_EQ(out != nullptr, c.object) << c.what;
        // The first buffer has been read by the load above, so the second reader needs its own.
        // ReadShellFileObject returns just the pointer, which makes a damaged record and an empty
        // one look alike.
        SerializeBuffer again(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(ReadShellFileObject(again) != nullptr, c.object) << c.what;
    }
    SerializeBuffer buffer;
    EXPECT_EQ(LoadShellFileObject(buffer, nullptr), 87u);
}

}  // namespace
