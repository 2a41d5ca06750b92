#pragma once
// A list of non-empty texts kept in one block, each followed by a NUL, with one more NUL at the end
// (an empty list is the two bytes 00 00), and an index of the items.

#include <cstddef>
#include <cstdint>
#include <vector>

class StringZZ {
  public:
    StringZZ();
    // As Set.
    explicit StringZZ(const char* block);

    // Replaces the list with the items of a double-NUL-terminated block, up to its first empty
    // item; a null block, or one that starts with NUL, gives the empty list.
    void Set(const char* block);
    void Clear();

    int32_t GetCount() const { return count_; }
    // Bytes of the items and the NULs between them; 0 for the empty list.
    int32_t GetLength() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }
    // The block, always double-NUL-terminated.
    const char* GetData() const { return data_.data(); }

    // The item, or null when index is not below the count.
    const char* GetItem(int32_t index) const;
    // Its length, 0 when out of range.
    int32_t GetItemLength(int32_t index) const;

    // Index of the new item; -1 for a null or empty text.
    int32_t Add(const char* text);
    // Index of the new item of n bytes; -1 when n is not above 0, the bytes hold a NUL, or memory
    // runs out (the list is then unchanged).
    int32_t AddN(const char* bytes, int32_t n);
    // An index not below the count changes nothing.
    void RemoveAt(int32_t index);

  private:
    void RebuildItems();

    std::vector<char> data_;
    int32_t length_ = 0;
    int32_t count_ = 0;
    std::vector<size_t> offsets_;
};

// Copies the items of a double-NUL-terminated block, up to its first empty item, and the final
// NUL into target. Returns the bytes written, or 0 (target untouched) when they do not fit in
// targetSize or source is null.
size_t CopyMultiString(char* target, size_t targetSize, const char* source);
// The same for the items that lie wholly (with their NUL) in the first n bytes of source; an item
// not terminated within them ends the copy.
size_t CopyMultiStringN(char* target, size_t targetSize, const char* source, size_t n);
