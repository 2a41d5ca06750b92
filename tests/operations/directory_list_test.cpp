/*
 * These tests drive the directory list that a transfer walk uses as a stack of levels, each with
 * its items, a cursor, a path and the directory it came from. Listed items are handed over and
 * deleted by the list, while a caller's items and the directories given to PushLevel stay with the
 * test. Most cases push levels, add items, step with NextItem, then check both the list's answers
 * and a counter of deletions. The save tests use real FileAttributes records instead, and follow
 * the saved integers field by field before loading them back, intact or damaged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"
#include "src/util/SerializeBuffer.h"

namespace {

// A record that counts its deletions, so ownership mistakes show.
class CountedObject final : public FileSystemObject {
  public:
    // The counter is held by reference, so a test must declare it before the list and the records:
    // locals are destroyed in reverse order, and the last destructor still writes to it.
    CountedObject(std::string name, int& deleted)
        : FileSystemObject(kFileAttributesType), name(std::move(name)), deleted_(deleted) {}
    ~CountedObject() override { ++deleted_; }
    bool GetFindData(LocalFindData&) const override { return false; }
    bool IsRegularFile() const override { return true; }
    bool IsDirectoryOrSpecial() const override { return false; }
    // Equality is identity here, so two records of the same name still count as different items.
    bool Equals(const FileSystemObject& other) const override { return &other == this; }
    // Nothing is written, so a list of these records can't be saved and loaded back; the save
    // tests need FileAttributes for that.
    void Save(SerializeBuffer&) const override {}
    // The cost is fixed whatever the name, which lets the budget test measure one record and count
    // in whole items.
    size_t MemoryCost() const override { return 100; }
    std::string name;

  private:
    int& deleted_;
};

// The cast is unchecked, so this fits only lists filled with CountedObject. A null item gives "-",
// which keeps a failed step readable in the test output.
std::string NameOf(FileSystemObject* item) {
    return item == nullptr ? "-" : static_cast<CountedObject*>(item)->name;
}

// The cursor starts before the first item, so an empty level has no current item. Reaching the end
// sets the item to null but leaves the cursor where it was: the failed first call does not make
// the walk skip "a", and after "b" the current item is still "b".
TEST(DirectoryListTest, NextItemWalksAndStaysOnTheLastItem) {
    int deleted = 0;
    FileOperationDirectoryList list;
    int32_t index = -1;
    FileSystemObject* item = nullptr;
    EXPECT_EQ(list.GetCurrentItem(0, item), kListNoCurrentItem);
    EXPECT_EQ(list.NextItem(0, item), kListEnd);
    ASSERT_EQ(list.AddItem(0, std::make_unique<CountedObject>("a", deleted), index), 0u);
    ASSERT_EQ(list.AddItem(0, std::make_unique<CountedObject>("b", deleted), index), 0u);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(list.NextItem(0, item), 0u);
    EXPECT_EQ(NameOf(item), "a");
    ASSERT_EQ(list.NextItem(0, item), 0u);
    EXPECT_EQ(NameOf(item), "b");
    EXPECT_EQ(list.NextItem(0, item), kListEnd);
    EXPECT_EQ(item, nullptr);
    ASSERT_EQ(list.GetCurrentItem(0, item), 0u);
    EXPECT_EQ(NameOf(item), "b");
}

// A fresh list has level 0 alone, so 3, -1, 7 and 2 all miss. The calls that return codes say
// kListBadLevel, the getters give null, and the item query gives an empty result.
TEST(DirectoryListTest, MissingLevelsAreResultsNotFailures) {
    int deleted = 0;
    FileOperationDirectoryList list;
    int32_t index = -1;
    FileSystemObject* item = nullptr;
    EXPECT_EQ(list.AddItem(3, std::make_unique<CountedObject>("x", deleted), index), kListBadLevel);
    EXPECT_EQ(deleted, 1);  // refused, not leaked
    EXPECT_EQ(list.NextItem(-1, item), kListBadLevel);
    EXPECT_EQ(list.GetCurrentItem(7, item), kListBadLevel);
    EXPECT_EQ(list.GetLevelPath(2), nullptr);
    EXPECT_EQ(list.GetLevelDirectory(2), nullptr);
    EXPECT_TRUE(list.GetLevelItems(2).empty());
}

TEST(DirectoryListTest, TheListedItemsOfAllLevelsStayWithinTheBudget) {
    // A server's tree can be as wide as it likes: what the walk holds is bounded, whatever the
    // levels, and room comes back as levels go.
    struct Case {
        const char* frees;
        // The number 2 is the second level pushed below, the one holding "b" and "c" when the
        // action runs.
        std::function<void(FileOperationDirectoryList&)> act;
    } const cases[] = {
        {"popping the level", [](FileOperationDirectoryList& l) { l.PopLevel(2); }},
        {"cutting the level short", [](FileOperationDirectoryList& l) { l.TruncateLevel(2, 0); }},
        {"going back to the top", [](FileOperationDirectoryList& l) { l.ResetToTopLevel(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frees);
        int deleted = 0;
        CountedObject probe("probe", deleted);
        const size_t cost = FileOperationDirectoryList::ItemCost(probe);
        // Room for exactly three listed items: "a" on level 1 and "b" and "c" on level 2 fill it,
        // so the limit spans levels and "d" is the first refused.
        FileOperationDirectoryList list(3 * cost);
        CountedObject own("own", deleted);
        list.AddCallerItem(&own);  // the caller's items cost the walk nothing
        list.SetTopLevelCount(1);
        int32_t level = 0;
        int32_t index = 0;
        ASSERT_EQ(list.PushLevel(&own, "", level), 0u);
        ASSERT_EQ(list.AddItem(level, std::make_unique<CountedObject>("a", deleted), index), 0u);
        ASSERT_EQ(list.PushLevel(&own, "", level), 0u);
        ASSERT_EQ(list.AddItem(level, std::make_unique<CountedObject>("b", deleted), index), 0u);
        ASSERT_EQ(list.AddItem(level, std::make_unique<CountedObject>("c", deleted), index), 0u);
        EXPECT_EQ(list.AddItem(level, std::make_unique<CountedObject>("d", deleted), index),
                  kListFull);
        EXPECT_EQ(deleted, 1);  // refused, not leaked
        // The four are own, "a", "b" and "c": a caller's item is counted here even though it takes
        // nothing from the budget.
        EXPECT_EQ(list.GetTotalItemCount(), 4u);
        c.act(list);
        // The action may have removed level 2. Popping leaves two levels, so "e" goes to level 1;
        // truncating leaves three, so it stays on 2; the reset leaves one, so it goes to 0.
        level = std::min(level, list.GetLevelCount() - 1);
        EXPECT_EQ(list.AddItem(level, std::make_unique<CountedObject>("e", deleted), index), 0u);
    }
}

// Level numbers are positions, so after a pop in the middle any higher index a caller still holds
// is off by one. Here "two" moves from level 2 to level 1 with its path and directory.
TEST(DirectoryListTest, PoppingAMiddleLevelMovesTheNextDownAndDeletesItsItems) {
    int deleted = 0;
    FileOperationDirectoryList list;
    int32_t index = -1;
    CountedObject dir1("d1", deleted), dir2("d2", deleted);
    ASSERT_EQ(list.PushLevel(&dir1, "one", index), 0u);
    // Level 0 exists from the start, so the first push yields 1.
    EXPECT_EQ(index, 1);
    ASSERT_EQ(list.PushLevel(&dir2, "two", index), 0u);
    ASSERT_EQ(list.AddItem(1, std::make_unique<CountedObject>("x", deleted), index), 0u);
    list.PopLevel(1);
    EXPECT_EQ(deleted, 1);  // the level's item, not its directory
    ASSERT_EQ(list.GetLevelCount(), 2);
    EXPECT_EQ(*list.GetLevelPath(1), "two");
    EXPECT_EQ(list.GetLevelDirectory(1), &dir2);
}

// A made target folder is the mark of its own level: a level pushed after it, or in its place
// once it is popped, starts unmarked.
TEST(DirectoryListTest, AMadeTargetFolderMarksOnlyItsOwnLevel) {
    int deleted = 0;
    FileOperationDirectoryList list;
    int32_t index = -1;
    CountedObject dir1("d1", deleted), dir2("d2", deleted), dir3("d3", deleted);
    ASSERT_EQ(list.PushLevel(&dir1, "one", index), 0u);
    list.MarkTargetMade(index);
    ASSERT_EQ(list.PushLevel(&dir2, "two", index), 0u);
    EXPECT_TRUE(list.TargetMade(1));
    EXPECT_FALSE(list.TargetMade(2));
    list.MarkTargetMade(7);  // no such level
    EXPECT_FALSE(list.TargetMade(7));
    list.PopLevel(1);
    EXPECT_FALSE(list.TargetMade(1));  // "two" moved down, unmarked
    // This removes "two", so "three" takes index 1, the place where the mark was first set.
    list.PopLevel(1);
    ASSERT_EQ(list.PushLevel(&dir3, "three", index), 0u);
    EXPECT_FALSE(list.TargetMade(index));
}

// Reset deletes the listed items on every level, "l" and "s" here, and also empties level 0 of the
// caller's items without deleting them.
TEST(DirectoryListTest, ResetKeepsTheCallersItemsAndDeletesTheListed) {
    int deleted = 0;
    CountedObject mine1("m1", deleted), mine2("m2", deleted);
    {
        FileOperationDirectoryList list;
        list.AddCallerItem(&mine1);
        list.AddCallerItem(&mine2);
        list.SetTopLevelCount(2);
        int32_t index = -1;
        // Entries of a pattern listed into level 0 after the caller's items.
        ASSERT_EQ(list.AddItem(0, std::make_unique<CountedObject>("l", deleted), index), 0u);
        ASSERT_EQ(list.PushLevel(&mine1, "sub", index), 0u);
        ASSERT_EQ(list.AddItem(1, std::make_unique<CountedObject>("s", deleted), index), 0u);
        // Two caller items, "l" beside them on level 0, and "s" on level 1.
        EXPECT_EQ(list.GetTotalItemCount(), 4u);
        std::vector<FileSystemObject*> top;
        list.GetTopLevelItems(top);
        // The top level count set before the listing decides this, so "l" is left out although it
        // sits on level 0.
        ASSERT_EQ(top.size(), 2u);
        EXPECT_EQ(top[1], &mine2);
        list.ResetToTopLevel();
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(list.GetTotalItemCount(), 0u);
        EXPECT_EQ(list.GetLevelCount(), 1);
    }
    // Destroying the list adds no deletions: the listed items were already gone, and mine1 and
    // mine2 live on until the test ends.
    EXPECT_EQ(deleted, 2);
}

TEST(DirectoryListTest, TruncatingALevelDropsOnlyWhatCameAfter) {
    int deleted = 0;
    CountedObject mine("m", deleted);
    FileOperationDirectoryList list;
    list.AddCallerItem(&mine);
    int32_t index = -1;
    FileSystemObject* item = nullptr;
    // The cursor must stand on the caller's item before the listing is added, so that the
    // truncation can be seen to leave it there.
    ASSERT_EQ(list.NextItem(0, item), 0u);
    // A pattern's listing, cut short after two entries, is taken back.
    ASSERT_EQ(list.AddItem(0, std::make_unique<CountedObject>("l1", deleted), index), 0u);
    ASSERT_EQ(list.AddItem(0, std::make_unique<CountedObject>("l2", deleted), index), 0u);
    // The second argument is how many items to keep: 1 keeps the caller's item at index 0 and
    // deletes both entries behind it.
    list.TruncateLevel(0, 1);
    EXPECT_EQ(deleted, 2);
    ASSERT_EQ(list.GetCurrentItem(0, item), 0u);
    EXPECT_EQ(item, &mine);
    EXPECT_EQ(list.NextItem(0, item), kListEnd);
    list.TruncateLevel(0, 5);  // nothing beyond the items
    list.TruncateLevel(4, 0);  // no such level
    EXPECT_EQ(list.GetLevelItems(0).size(), 1u);
}

}  // namespace

// Checks the saved layout value by value, so a change in field order or width fails here even if
// saving and loading still agree with each other.
TEST(DirectoryListSaveTest, EmptyListIsOneZeroAndLevelsKeepTheirCursor) {
    FileOperationDirectoryList empty;
    SerializeBuffer none;
    empty.Save(none);
    EXPECT_EQ(none.GetLength(), 4u);
    int32_t value = -1;
    EXPECT_EQ(none.ReadInt(&value), 0u);
    EXPECT_EQ(value, 0);

    FileAttributes first;
    first.SetName(std::string_view("a"));
    FileAttributes second;
    second.SetName(std::string_view("b"));
    FileOperationDirectoryList list;
    list.AddCallerItem(&first);
    list.AddCallerItem(&second);
    list.SetTopLevelCount(2);
    FileSystemObject* item = nullptr;
    // Two steps take the cursor from -1 to 1, the last of the integers expected below.
    list.NextItem(0, item);
    list.NextItem(0, item);
    SerializeBuffer saved;
    list.Save(saved);
    std::string path = "unset";
    // In order: top level count 2, one level, a 0, two items, cursor 1. The level's path and then
    // its items follow.
    const int32_t expected[] = {2, 1, 0, 2, 1};
    for (const int32_t want : expected) {
        ASSERT_EQ(saved.ReadInt(&value), 0u);
        EXPECT_EQ(value, want);
    }
    ASSERT_EQ(saved.ReadString(&path), 0u);
    EXPECT_EQ(path, "unset");  // an empty path is a count of 0
    for (const FileAttributes* want : {&first, &second}) {
        const auto read = ReadFileAttributes(saved);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->Equals(*want));
    }
    // Everything written has been read, so no further field trails the items.
    EXPECT_EQ(saved.GetReadOffset(), saved.GetLength());
}

namespace {

// The list's loader wants a reader that fills a base class pointer, while LoadFileAttributes fills
// a derived one; the local pointer bridges the two, and the code is passed on unchanged.
uint32_t ReadRemote(SerializeBuffer& buffer, std::unique_ptr<FileSystemObject>& out) {
    std::unique_ptr<FileAttributes> object;
    const uint32_t code = LoadFileAttributes(buffer, &object);
    out = std::move(object);
    return code;
}

std::unique_ptr<FileAttributes> Named(const char* name) {
    auto item = std::make_unique<FileAttributes>();
    item->SetName(std::string_view(name));
    return item;
}

}  // namespace

// Two levels with different cursors make the round trip: level 1 stands on "x" with "y" still to
// come, and its directory is "top", the current item of level 0.
TEST(DirectoryListSaveTest, LoadRebuildsWhatSaveWrote) {
    FileOperationDirectoryList list;
    int32_t index = -1;
    list.AddItem(0, Named("top"), index);
    list.SetTopLevelCount(1);
    FileSystemObject* item = nullptr;
    list.NextItem(0, item);
    list.PushLevel(item, "/pub/top", index);
    list.AddItem(1, Named("x"), index);
    list.AddItem(1, Named("y"), index);
    list.NextItem(1, item);
    SerializeBuffer saved;
    list.Save(saved);

    FileOperationDirectoryList back;
    ASSERT_EQ(back.Load(saved, ReadRemote), 0u);
    ASSERT_EQ(back.GetLevelCount(), 2);
    std::vector<FileSystemObject*> top;
    back.GetTopLevelItems(top);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(static_cast<FileAttributes*>(top[0])->GetName(), "top");
    // A level's directory is a pointer, which has no meaning in a saved buffer, so loading has to
    // set it up again.
    ASSERT_NE(back.GetLevelDirectory(1), nullptr);
    EXPECT_EQ(static_cast<FileAttributes*>(back.GetLevelDirectory(1))->GetName(), "top");
    EXPECT_EQ(*back.GetLevelPath(1), "/pub/top");
    ASSERT_EQ(back.GetCurrentItem(1, item), 0u);
    EXPECT_EQ(static_cast<FileAttributes*>(item)->GetName(), "x");
    SerializeBuffer again;
    back.Save(again);
    // The length counts all bytes written, including those already read, so it can be compared
    // after the load.
    EXPECT_EQ(again.GetLength(), saved.GetLength());

    // Damaged records are results; the cursor never points outside its level.
    struct Case {
        const char* what;
        // Values follow the saved layout: top level count, level count, then for a level a 0, its
        // item count, cursor and path length. With one item the cursor may be -1 or 0, so 1, 1, 0,
        // 1, 1, 0 is refused for its cursor of 1.
        std::vector<int32_t> ints;
        uint32_t code;
    };
    const Case cases[] = {
        {"empty buffer", {}, kListBadLevel},
        {"a lone zero is an empty list", {0}, 0},
        {"top count without levels", {1}, kListBadLevel},
        {"no levels", {1, 0}, 0},
        {"cursor below -1", {1, 1, 0, 0, -2, 0}, kSerializeInvalidData},
        {"cursor past the items", {1, 1, 0, 1, 1, 0}, kSerializeInvalidData},
        {"negative item count", {1, 1, 0, -1, -1, 0}, kSerializeInvalidData},
        {"huge item count, no items", {1, 1, 0, 0x7FFFFFFF, 0, 0}, kSerializeInvalidData},
        {"an item saved as none", {1, 1, 0, 1, 0, 0, 0}, kSerializeInvalidData},
        {"more levels than saved", {1, 3, 0, 0, -1, 0}, kSerializeInvalidData},
    };
    for (const Case& c : cases) {
        SerializeBuffer buffer;
        for (const int32_t value : c.ints) {
            buffer.WriteInt(value);
        }
        FileOperationDirectoryList loaded;
        EXPECT_EQ(loaded.Load(buffer, ReadRemote), c.code) << c.what;
        // Whatever the result, level 0 must still exist with nothing to step to, so a failed load
        // leaves a list that can be asked without a bad level.
        EXPECT_EQ(loaded.NextItem(0, item), kListEnd) << c.what;
    }
}
