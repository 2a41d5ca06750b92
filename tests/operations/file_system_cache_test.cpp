/*
 * Exercises the in-memory tree of directory listings: how two entries are judged the same, how
 * nodes are found, and how children move between nodes when a folder is listed again. Items are
 * built by one helper and handed to the cache, which returns raw node pointers that the tests use
 * for further calls. The fixture tests share a small tree built afresh for each of them, and its
 * insertion order matters because some checks go by index. The remaining tests build their own
 * cache.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/operations/cache/FileSystemCache.h"

namespace {

// The defaults give two items equal versions and empty paths, so a case that leaves them out is
// decided by name or attributes alone.
FileAttributes Item(const char* name, uint32_t attributes = kAttributeFile, int32_t version = -1,
                    const char* path = "") {
    FileAttributes item;
    item.SetName(std::string_view(name));
    item.SetPath(std::string_view(path));
    item.attributes = attributes;
    item.version = version;
    return item;
}

struct SameItemCase {
    const char* what;
    uint32_t flags;
    FileAttributes a, b;
    bool nameOnly, same;
};

TEST(FileSystemCacheTest, IsSameItem) {
    // Each row differs in one respect, so a wrong answer points to one rule. The last two rows
    // hold the same pair of items and differ only in nameOnly, which turns the answer from true to
    // false.
    const SameItemCase cases[] = {
        {"case ignored", 0, Item("README.TXT"), Item("readme.txt"), true, true},
        {"case kept", FileSystemCache::kCaseSensitive, Item("README.TXT"), Item("readme.txt"), true,
         false},
        {"versions differ", 0, Item("A.DAT", kAttributeFile, 1), Item("A.DAT", kAttributeFile, 2),
         true, false},
        {"versions differ, special entry", 0, Item("C:", kAttributeDriveRoot, 1),
         Item("C:", kAttributeDriveRoot, 2), true, true},
        {"versions differ, reserved kind", 0, Item("x", kAttributeReserved, 1),
         Item("x", kAttributeReserved, 2), true, true},
        {"attribute words differ", 0, Item("x", kAttributeFile), Item("x", kAttributeDirectory),
         true, false},
        {"paths differ, name only", 0, Item("x", kAttributeFile, -1, "/a"),
         Item("x", kAttributeFile, -1, "/b"), true, true},
        {"paths differ", 0, Item("x", kAttributeFile, -1, "/a"),
         Item("x", kAttributeFile, -1, "/b"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new cache for each row keeps one row's flags from reaching the next.
        FileSystemCache cache;
        cache.SetFlags(c.flags);
        EXPECT_EQ(cache.IsSameItem(&c.a, &c.b, c.nameOnly), c.same);
    }
    FileSystemCache cache;
    const FileAttributes one = Item("x");
    EXPECT_FALSE(cache.IsSameItem(&one, nullptr, true));
}

// /pub with a listed subdirectory docs (holding guide.txt) and a file a.txt.
class ListedTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // Parents come before children, since AddNode needs the parent's node; a null parent makes
        // a root. Under pub, docs gets index 0 and a.txt index 1.
        pub_ = cache_.AddNode(nullptr, Item("pub", kAttributeDirectory));
        docs_ = cache_.AddNode(pub_, Item("docs", kAttributeDirectory));
        cache_.AddNode(docs_, Item("guide.txt"));
        cache_.AddNode(pub_, Item("a.txt"));
    }
    FileSystemCache cache_;
    FileSystemCacheNode* pub_ = nullptr;
    FileSystemCacheNode* docs_ = nullptr;
};

TEST_F(ListedTree, FindByNameAndChild) {
    EXPECT_EQ(cache_.FindByName(nullptr, "PUB"), pub_);
    EXPECT_EQ(cache_.FindByName(pub_, "Docs"), docs_);
    EXPECT_EQ(cache_.FindByName(pub_, "none"), nullptr);
    // 9 is no valid index here, so the 1 checked below must have been written by FindChild.
    size_t index = 9;
    const FileAttributes a = Item("A.TXT");
    ASSERT_NE(cache_.FindChild(pub_, &a, &index), nullptr);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(cache_.FindChild(nullptr, &a), nullptr);
    EXPECT_EQ(docs_->GetParent(), pub_);
    EXPECT_EQ(pub_->GetChild(2), nullptr);
}

TEST_F(ListedTree, MergingANewListingKeepsListedSubdirectories) {
    // Distinct non-zero flags show where each value goes: pub's 7 is reset by the take, while
    // docs' 3 and its one reference must reach the new docs node.
    pub_->SetFlags(7);
    docs_->SetFlags(3);
    docs_->AddRef();
    FileSystemCacheNodes old;
    old.push_back(std::make_unique<FileSystemCacheNode>(Item("stale")));  // freed first
    // The vector's earlier content is replaced, not appended to: one stale node goes in, and docs
    // and a.txt come out, detached from their parent.
    ASSERT_TRUE(cache_.TakeChildren(pub_, &old));
    EXPECT_EQ(pub_->GetFlags(), 0);
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(old[0]->GetParent(), nullptr);

    // The new listing: docs again, b.txt new, a.txt gone.
    FileSystemCacheNode* newDocs = cache_.AddNode(pub_, Item("docs", kAttributeDirectory));
    cache_.AddNode(pub_, Item("b.txt"));
    // Merging matches old and new entries: docs gets back guide.txt, its flags and its use count,
    // while a.txt, absent from the new listing, is not brought back, so pub keeps two children.
    ASSERT_TRUE(cache_.MergeChildren(pub_, old));
    EXPECT_TRUE(old.empty());

    ASSERT_EQ(pub_->GetChildCount(), 2u);
    ASSERT_EQ(newDocs->GetChildCount(), 1u);
    EXPECT_EQ(newDocs->GetChild(0)->GetAttributes().GetName(), "guide.txt");
    EXPECT_EQ(newDocs->GetChild(0)->GetParent(), newDocs);
    EXPECT_EQ(newDocs->GetFlags(), 3);
    EXPECT_EQ(newDocs->GetUseCount(), 1);
}

TEST_F(ListedTree, MoveChildrenRefusesToMakeACycle) {
    EXPECT_FALSE(docs_->MoveChildren(*pub_));  // docs lies inside pub
    EXPECT_FALSE(pub_->MoveChildren(*pub_));
    // A refused move must leave the target's own children in place.
    EXPECT_EQ(pub_->GetChildCount(), 2u);
}

TEST_F(ListedTree, MoveChildrenFromADescendant) {
    // docs is freed with pub's old children; its children must be taken out first.
    ASSERT_TRUE(pub_->MoveChildren(*docs_));
    ASSERT_EQ(pub_->GetChildCount(), 1u);
    EXPECT_EQ(pub_->GetChild(0)->GetAttributes().GetName(), "guide.txt");
    EXPECT_EQ(pub_->GetChild(0)->GetParent(), pub_);
}

TEST_F(ListedTree, TakeAndRemove) {
    EXPECT_FALSE(cache_.TakeChildren(nullptr, nullptr));
    // Without a vector to receive them, the children are simply dropped and the call still
    // succeeds.
    EXPECT_TRUE(cache_.TakeChildren(docs_, nullptr));
    EXPECT_EQ(docs_->GetChildCount(), 0u);
    EXPECT_FALSE(cache_.RemoveRoot(1));
    EXPECT_TRUE(cache_.RemoveRoot(0));
    EXPECT_EQ(cache_.GetRootCount(), 0u);
}

TEST(FileSystemCacheTest, AVeryDeepTreeIsFreedWithoutExhaustingTheStack) {
    FileSystemCache cache;
    FileSystemCacheNode* node = cache.AddNode(nullptr, Item("root", kAttributeDirectory));
    for (int depth = 0; depth < 200000; ++depth) {
        // AddChild returns the new node, so each pass goes one level deeper. Freeing such a chain
        // with one nested destructor call per level could overflow the stack; the test passes by
        // surviving the removal.
        node = node->AddChild(Item("d", kAttributeDirectory));
    }
    EXPECT_TRUE(cache.RemoveRoot(0));
}

}  // namespace
