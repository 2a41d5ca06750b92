/*
 * Keeps a stack of item lists, each with its own cursor, so that a tree walk can enter a directory
 * and come back. A walk pushes a level for a directory, fills it with AddItem, takes the items
 * with NextItem and pops the level afterwards. Level 0 exists from construction and is never
 * popped. itemCost_ spans the levels: Owned adds an item's cost, Release takes it back before
 * items are dropped, and AddItem refuses what would exceed the budget. Save and Load carry levels
 * and cursors over to a later run.
 */
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"

#include <algorithm>

#include "src/util/SerializeBuffer.h"

FileOperationDirectoryList::FileOperationDirectoryList(size_t itemBudget)
    : levels_(1), itemBudget_(itemBudget) {}

size_t FileOperationDirectoryList::ItemCost(const FileSystemObject& item) {
    // The item's own block has the allocator's bookkeeping beside it.
    constexpr size_t kAllocationOverhead = 16;
    return item.MemoryCost() + kAllocationOverhead + sizeof(Entry);
}

FileOperationDirectoryList::Entry FileOperationDirectoryList::Owned(
    std::unique_ptr<FileSystemObject> item) {
    Entry entry;
    entry.object = item.get();
    entry.cost = item ? ItemCost(*item) : 0;
    entry.owned = std::move(item);
    // Charged here, so the entry must end up in a level: only Release or a full reset takes the
    // cost off again.
    itemCost_ += entry.cost;
    return entry;
}

void FileOperationDirectoryList::Release(const Level& level, size_t first) {
    for (size_t i = first; i < level.items.size(); ++i) {
        itemCost_ -= level.items[i].cost;
    }
}

FileOperationDirectoryList::~FileOperationDirectoryList() = default;

uint32_t FileOperationDirectoryList::PushLevel(FileSystemObject* directory, const std::string& path,
                                               int32_t& index) {
    Level level;
    level.directory = directory;
    level.path = path;
    levels_.push_back(std::move(level));
    index = GetLevelCount() - 1;
    return 0;
}

void FileOperationDirectoryList::MarkTargetMade(int32_t level) {
    if (Valid(level)) {
        levels_[level].targetMade = true;
    }
}

bool FileOperationDirectoryList::TargetMade(int32_t level) const {
    return Valid(level) && levels_[level].targetMade;
}

void FileOperationDirectoryList::PopLevel(int32_t level) {
    if (level > 0 && Valid(level)) {
        // Release reads the costs from the entries, so it runs before erase destroys them. Indexes
        // past the erased level shift: with levels 0, 1 and 2, popping 1 makes the old 2 the new
        // 1.
        Release(levels_[level], 0);
        levels_.erase(levels_.begin() + level);
    }
}

void FileOperationDirectoryList::TruncateLevel(int32_t level, size_t count) {
    if (Valid(level) && levels_[level].items.size() > count) {
        Level& at = levels_[level];
        Release(at, count);
        at.items.resize(count);
        // The cursor must not point past the kept items. With 5 items, cursor 3 and count 2 it
        // becomes min(3, 1) = 1; with count 0 it becomes -1, as in a new level.
        at.cursor = std::min(at.cursor, static_cast<int32_t>(count) - 1);
    }
}

uint32_t FileOperationDirectoryList::AddItem(int32_t level, std::unique_ptr<FileSystemObject> item,
                                             int32_t& index) {
    if (!Valid(level)) {
        return kListBadLevel;
    }
    // Checked before Owned charges the item, so a refusal leaves itemCost_ as it was. Reaching the
    // budget exactly is allowed. A null item costs nothing and is appended.
    if (item && itemCost_ + ItemCost(*item) > itemBudget_) {
        return kListFull;
    }
    auto& items = levels_[level].items;
    items.push_back(Owned(std::move(item)));
    index = static_cast<int32_t>(items.size()) - 1;
    return 0;
}

void FileOperationDirectoryList::AddCallerItem(FileSystemObject* item) {
    Entry entry;
    entry.object = item;
    // cost and owned keep their defaults, so Release takes nothing off for this entry and the
    // budget does not limit it.
    levels_[0].items.push_back(std::move(entry));
}

uint32_t FileOperationDirectoryList::NextItem(int32_t level, FileSystemObject*& item) {
    item = nullptr;
    if (!Valid(level)) {
        return kListBadLevel;
    }
    Level& l = levels_[level];
    // At the end the cursor stays on the last item instead of moving past it, so items appended
    // later are still handed out: after 3 items it rests at 2, and a fourth is found at 3.
    if (l.cursor + 1 >= static_cast<int32_t>(l.items.size())) {
        return kListEnd;
    }
    ++l.cursor;
    item = l.items[l.cursor].object;
    return 0;
}

uint32_t FileOperationDirectoryList::GetCurrentItem(int32_t level, FileSystemObject*& item) const {
    item = nullptr;
    if (!Valid(level)) {
        return kListBadLevel;
    }
    const Level& l = levels_[level];
    if (l.cursor < 0 || l.cursor >= static_cast<int32_t>(l.items.size())) {
        return kListNoCurrentItem;
    }
    item = l.items[l.cursor].object;
    return 0;
}

void FileOperationDirectoryList::StepBack(int32_t level) {
    if (Valid(level) && levels_[level].cursor >= 0) {
        --levels_[level].cursor;
    }
}

std::vector<FileSystemObject*> FileOperationDirectoryList::GetLevelItems(int32_t level) const {
    std::vector<FileSystemObject*> items;
    if (Valid(level)) {
        for (const Entry& e : levels_[level].items) {
            items.push_back(e.object);
        }
    }
    return items;
}

// The pointer leads into levels_, so it must not be kept across a push or pop of levels.
const std::string* FileOperationDirectoryList::GetLevelPath(int32_t level) const {
    return Valid(level) ? &levels_[level].path : nullptr;
}

FileSystemObject* FileOperationDirectoryList::GetLevelDirectory(int32_t level) const {
    return Valid(level) ? levels_[level].directory : nullptr;
}

void FileOperationDirectoryList::ResetToTopLevel() {
    // Deeper levels first: their directory objects may be items of the levels below.
    while (levels_.size() > 1) {
        levels_.pop_back();
    }
    // Cursor, path and targetMade return to their defaults too; topLevelCount_ is left alone, so
    // Load sets it separately.
    levels_[0] = Level{};
    itemCost_ = 0;
}

void FileOperationDirectoryList::GetTopLevelItems(std::vector<FileSystemObject*>& items) const {
    items.clear();
    const auto& level0 = levels_[0].items;
    for (int32_t i = 0; i < topLevelCount_ && i < static_cast<int32_t>(level0.size()); ++i) {
        items.push_back(level0[i].object);
    }
}

size_t FileOperationDirectoryList::GetTotalItemCount() const {
    size_t count = 0;
    for (const Level& l : levels_) {
        count += l.items.size();
    }
    return count;
}

void FileOperationDirectoryList::Save(SerializeBuffer& buffer) const {
    if (GetTotalItemCount() == 0) {
        buffer.WriteInt(0);
        return;
    }
    buffer.WriteInt(topLevelCount_);
    buffer.WriteInt(GetLevelCount());
    for (const Level& level : levels_) {
        if (level.directory != nullptr) {
            level.directory->Save(buffer);
        } else {
            buffer.WriteInt(0);
        }
        buffer.WriteInt(static_cast<int32_t>(level.items.size()));
        buffer.WriteInt(level.cursor);
        buffer.WriteString(level.path);
        for (const Entry& entry : level.items) {
            if (entry.object != nullptr) {
                entry.object->Save(buffer);
            } else {
                buffer.WriteInt(0);
            }
        }
    }
}

uint32_t FileOperationDirectoryList::Load(SerializeBuffer& buffer, const ObjectReader& reader) {
    int32_t topCount = 0;
    if (buffer.ReadInt(&topCount) != 0) {
        return kListBadLevel;
    }
    int32_t levelCount = 0;
    // A top count of 0 can also open a full record, when items were added without setting the
    // count; only the absence of further bytes marks the empty list.
    if (topCount == 0 && buffer.GetReadOffset() == buffer.GetLength()) {
        ResetToTopLevel();  // what Save writes for a list without items
        topLevelCount_ = 0;
        return 0;
    }
    if (buffer.ReadInt(&levelCount) != 0) {
        return kListBadLevel;
    }
    // The old contents go only once both counts are read, so a record cut short before that leaves
    // the list unchanged.
    ResetToTopLevel();
    topLevelCount_ = topCount;
    for (int32_t index = 0; index < levelCount; ++index) {
        std::unique_ptr<FileSystemObject> directory;
        if (const uint32_t code = reader(buffer, directory); code != 0) {
            return code;
        }
        int32_t itemCount = 0;
        int32_t cursor = 0;
        std::string path;
        // A cursor of -1 is a level not begun yet. With 3 items -1 to 2 are accepted; with none
        // only -1 passes.
        if (buffer.ReadInt(&itemCount) != 0 || buffer.ReadInt(&cursor) != 0 ||
            buffer.ReadString(&path) != 0 || itemCount < 0 || cursor < -1 || cursor >= itemCount) {
            return kSerializeInvalidData;
        }
        // Level 0 is still there after the reset and is filled in place; only deeper levels are
        // appended.
        if (index > 0) {
            levels_.emplace_back();
        }
        Level& level = levels_.back();
        // The saved form does not tell which item of the level above was this directory, so the
        // level owns a separate object.
        level.directory = directory.get();
        level.ownedDirectory = std::move(directory);
        level.path = std::move(path);
        level.cursor = cursor;
        // No room is set aside for the stated count: the bytes that follow bound it.
        for (int32_t i = 0; i < itemCount; ++i) {
            std::unique_ptr<FileSystemObject> item;
            if (const uint32_t code = reader(buffer, item); code != 0) {
                return code;
            }
            if (item == nullptr) {
                return kSerializeInvalidData;
            }
            // Counted, not refused: the record was written by a walk that held it.
            level.items.push_back(Owned(std::move(item)));
        }
    }
    return 0;
}
