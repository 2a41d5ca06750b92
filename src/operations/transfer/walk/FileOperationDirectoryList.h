#pragma once
// The stack of directory levels with which the recursive operations walk a tree without
// recursion. Level 0 holds the items the caller started with; each deeper level holds the
// entries listed from one directory of the level above, with a cursor on the entry being handled.
//
// Ownership: the caller's items on level 0 stay the caller's; every other item belongs to the
// list. A level's directory object belongs to the level above and is not deleted with the level.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/connection/remote/files/FileSystemObject.h"
#include "src/util/ResultCodes.h"

inline constexpr uint32_t kListEnd = KMQ_E_NO_MORE_ITEMS;
inline constexpr uint32_t kListBadLevel = 87;
inline constexpr uint32_t kListNoCurrentItem = 1413;
// The walk's budget is spent (the system's "not enough memory").
inline constexpr uint32_t kListFull = 14;

class FileOperationDirectoryList {
  public:
    // What the listed items of one walk may take in memory, all levels together. A server's tree
    // can be as wide and as deep as it likes; a walk that would hold more fails.
    static constexpr size_t kDefaultItemBudget = 192u * 1024 * 1024;

    explicit FileOperationDirectoryList(size_t itemBudget = kDefaultItemBudget);
    ~FileOperationDirectoryList();
    FileOperationDirectoryList(const FileOperationDirectoryList&) = delete;
    FileOperationDirectoryList& operator=(const FileOperationDirectoryList&) = delete;

    // Appends a level listing `directory` (not owned); index = its position.
    uint32_t PushLevel(FileSystemObject* directory, const std::string& path, int32_t& index);
    // Deletes the level's items; the levels above move down.
    void PopLevel(int32_t level);
    // Keeps a level's first `count` items and drops the rest (what a listing cut short added).
    void TruncateLevel(int32_t level, size_t count);
    // Appends an item owned by the list; kListFull (the item deleted) past the budget.
    uint32_t AddItem(int32_t level, std::unique_ptr<FileSystemObject> item, int32_t& index);
    // What one listed item counts against the budget: itself and its place in the list.
    static size_t ItemCost(const FileSystemObject& item);
    size_t GetItemBudget() const { return itemBudget_; }
    // Appends one of the caller's own items to level 0; the list never deletes it.
    void AddCallerItem(FileSystemObject* item);
    // The caller's items as level 0, and their number as the top-level count.
    template <typename Item>
    void AddCallerItems(const std::vector<Item*>& items) {
        for (Item* item : items) {
            AddCallerItem(item);
        }
        SetTopLevelCount(static_cast<int32_t>(items.size()));
    }
    // The item after the cursor, advancing it; kListEnd (item null) after the last.
    uint32_t NextItem(int32_t level, FileSystemObject*& item);
    uint32_t GetCurrentItem(int32_t level, FileSystemObject*& item) const;
    // Moves the cursor back by one, so that NextItem hands out the current item again.
    void StepBack(int32_t level);
    // Null / empty for a missing level.
    std::vector<FileSystemObject*> GetLevelItems(int32_t level) const;
    const std::string* GetLevelPath(int32_t level) const;
    FileSystemObject* GetLevelDirectory(int32_t level) const;
    // The run made the level's target folder itself, so it holds only what the run writes there.
    // Not saved: a run read back looks again.
    void MarkTargetMade(int32_t level);
    bool TargetMade(int32_t level) const;
    int32_t GetLevelCount() const { return static_cast<int32_t>(levels_.size()); }
    // Removes every level above 0 and level 0's items (deleting those the list owns).
    void ResetToTopLevel();
    void SetTopLevelCount(int32_t count) { topLevelCount_ = count; }
    void GetTopLevelItems(std::vector<FileSystemObject*>& items) const;
    size_t GetTotalItemCount() const;
    // Writes the levels for a later run: a list without items as the single integer 0; else the
    // top-level count, the level count, then per level its directory (0 for none), item count,
    // cursor, path and items, each object in its own saved form.
    void Save(SerializeBuffer& buffer) const;
    // Reads one saved object: 0 with null for a saved "none", 0 with the object, or an error.
    using ObjectReader =
        std::function<uint32_t(SerializeBuffer&, std::unique_ptr<FileSystemObject>&)>;
    // Rebuilds the levels that Save wrote, every object read with `reader`; the list owns them
    // all. A lone 0 is an empty list. 87 when the counts are missing, the reader's error or 13
    // for a damaged level (a cursor outside its items included); the levels read so far stay.
    uint32_t Load(SerializeBuffer& buffer, const ObjectReader& reader);

  private:
    struct Entry {
        FileSystemObject* object = nullptr;
        std::unique_ptr<FileSystemObject> owned;
        size_t cost = 0;  // counted against the budget; 0 for the caller's items
    };
    struct Level {
        FileSystemObject* directory = nullptr;
        std::unique_ptr<FileSystemObject> ownedDirectory;  // only for levels read back by Load
        std::vector<Entry> items;
        int32_t cursor = -1;
        std::string path;
        bool targetMade = false;
    };
    bool Valid(int32_t level) const { return level >= 0 && level < GetLevelCount(); }
    // Gives back the budget of a level's items from `first` on.
    void Release(const Level& level, size_t first);
    Entry Owned(std::unique_ptr<FileSystemObject> item);

    std::vector<Level> levels_;
    int32_t topLevelCount_ = 0;
    size_t itemBudget_;
    size_t itemCost_ = 0;
};
