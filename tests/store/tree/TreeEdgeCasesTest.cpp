// The store's limits and odd inputs: three open stores, a second open, paths with empty segments,
// the root's path, absent values, and a store left dirty by a crash.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "src/store/tree/CTCTreeRegistry.h"
#include "tests/common/ChildProcess.h"
#include "tests/store/tree/TreeStoreFixture.h"

namespace {

// Each store gets files of its own by adding a digit to path_, so the refusals here come from the
// number of open stores or from a repeated open, not from two stores sharing files.
TEST_F(TreeStoreTest, AtMostThreeStoresAreOpenAndNoneTwice) {
    std::vector<std::unique_ptr<CTCTreeRegistry>> stores;
    for (int i = 0; i < 3; ++i) {
        stores.push_back(std::make_unique<CTCTreeRegistry>());
        ASSERT_TRUE(stores.back()->Create(path_ + std::to_string(i)).IsValid()) << i;
    }
    CTCTreeRegistry fourth;
    EXPECT_FALSE(fourth.Create(path_ + "3").IsValid());
    EXPECT_EQ(CTCTreeRegistry::GetLastError(), -4);
    // The refused Create leaves no data file behind, so the caller has nothing to remove.
    EXPECT_FALSE(std::filesystem::exists(path_ + "3.dat"));

    // All three slots are still taken at this point, yet the answer is -3 and not -4: a store that
    // is already open is told apart from a full set. The refused call leaves the running store
    // open.
    EXPECT_FALSE(stores[0]->Open(path_ + "0", false).IsValid());
    EXPECT_EQ(CTCTreeRegistry::GetLastError(), -3);
    EXPECT_TRUE(stores[0]->IsOpen());

    // Closing one frees its slot.
    stores[1].reset();
    // The destructor alone gives the slot back, without an explicit Close, and the object whose
    // Create failed can be used again.
    EXPECT_TRUE(fourth.Open(path_ + "1", false).IsValid()) << CTCTreeRegistry::GetLastError();
}

TEST_F(TreeStoreTest, StoresThatCannotOpen) {
    CTCTreeRegistry store;
    EXPECT_FALSE(store.Open(path_, false).IsValid());
    EXPECT_EQ(CTCTreeRegistry::GetLastError(), 12) << "absent files";
    EXPECT_FALSE(std::filesystem::exists(path_ + ".dat"));
    ASSERT_TRUE(store.Create(path_).IsValid());
    // Closed first, so that the refusal below comes from the existing files and not from a store
    // that is still open.
    store.Close();
    CTCTreeRegistry again;
    EXPECT_FALSE(again.Create(path_).IsValid()) << "existing files are never replaced";
    // The refused Create has left the files fit to open.
    EXPECT_TRUE(again.Open(path_, false).IsValid());
}

TEST_F(TreeStoreTest, PathsWithEmptySegmentsOpenNothing) {
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    CTCTreeRegistryKey a = store.CreateSubKey("a");
    ASSERT_TRUE(a.CreateSubKey("b").IsValid());
    EXPECT_TRUE(store.OpenPath("/a/b").IsValid());
    EXPECT_TRUE(store.OpenPath("a/b").IsValid());
    EXPECT_TRUE(a.OpenPath("b").IsValid());
    EXPECT_TRUE(a.OpenPath("/a/b").IsValid()) << "a leading '/' starts at the root";
    // One leading '/' is accepted, but an empty segment after it, between two names or at the end
    // fails the whole path: "a/" does not fall back to "a".
    for (const char* path : {"/", "", "a//b", "a/", "/a/", "//a", "a/b/"}) {
        SCOPED_TRACE(path);
        const CTCTreeRegistryKey key = store.OpenPath(path);
        EXPECT_FALSE(key.IsValid());
        // A failed lookup reports id 0 and parent -1, the same pair the root reports, so only
        // IsValid tells the two apart.
        EXPECT_EQ(key.GetId(), 0);
        EXPECT_EQ(key.GetParentId(), -1);
        EXPECT_EQ(CTCTreeRegistry::GetLastError(), -1);
    }
}

TEST_F(TreeStoreTest, PathsOfKeysAndOfTheRoot) {
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    CTCTreeRegistryKey b = store.CreateSubKey("a").CreateSubKey("b");
    EXPECT_EQ(b.GetPath(), "/a/b");
    EXPECT_EQ(store.OpenSubKey("a").GetPath(), "/a");
    CTCTreeRegistryKey root = store.OpenKeyById(0);
    ASSERT_TRUE(root.IsValid());
    EXPECT_EQ(root.GetPath(), "");
    // Asking the root for its path clears its valid flag, which is why IsValid is asserted before
    // GetPath is called.
    EXPECT_FALSE(root.IsValid());
}

TEST_F(TreeStoreTest, AnAbsentValueLeavesTheOutputAndTheLastError) {
    CTCTreeRegistry store;
    ASSERT_TRUE(store.Create(path_).IsValid());
    CTCTreeRegistryKey key = store.CreateSubKey("k");
    // Fails on purpose to put -1 into the last error, which must still read -1 after the
    // successful write and the missed read below.
    ASSERT_TRUE(store.OpenPath("/nothing").GetId() == 0);
    ASSERT_EQ(CTCTreeRegistry::GetLastError(), -1);
    ASSERT_TRUE(key.SetIntValue("n", 5));
    std::string text = "before";
    EXPECT_FALSE(key.GetStringValue("n", text)) << "a value of another type";
    EXPECT_EQ(text, "before");
    EXPECT_FALSE(key.IsValid()) << "the error flag stays";
    EXPECT_EQ(CTCTreeRegistry::GetLastError(), -1);
    int32_t n = 0;
    // A cleared flag does not block the handle: the next read through it still succeeds.
    EXPECT_TRUE(key.GetIntValue("n", n));
    EXPECT_EQ(n, 5);
}

TEST_F(TreeStoreTest, AStoreLeftDirtyOpensReadOnly) {
    {
        CTCTreeRegistry store;
        ASSERT_TRUE(store.Create(path_).IsValid());
        ASSERT_TRUE(store.CreateSubKey("before").IsValid());
    }
    // A writer that dies without closing.
    const pid_t child = testing_child::ForkWithDefaultSignals();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CTCTreeRegistry store;
        store.Open(path_, true);
        const bool ok = store.IsValid() && store.CreateSubKey("during").IsValid();
        // _exit runs no destructors, so the store is never closed. The exit code carries the
        // result to the parent, since a failed expectation in the child would not be counted
        // there.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_TRUE(testing_child::WaitForChild(child, &status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both ways of opening must succeed and show the dead writer's key too. The store is destroyed
    // at the end of each round, so the second open does not meet the first.
    for (bool writable : {false, true}) {
        SCOPED_TRACE(writable);
        CTCTreeRegistry store;
        ASSERT_TRUE(store.Open(path_, writable).IsValid()) << CTCTreeRegistry::GetLastError();
        EXPECT_TRUE(store.OpenPath("/before").IsValid());
        EXPECT_TRUE(store.OpenPath("/during").IsValid());
    }
}

}  // namespace
