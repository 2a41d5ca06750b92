/*
 * Manages a list of texts in one double-NUL-terminated block, with offsets to each item's start.
 * Changes to the block are followed by RebuildItems, which derives the count and offsets from the
 * bytes again; the length is kept by the callers. Pointers handed out by GetData and GetItem point
 * into the block and do not survive a change to the list. The free functions at the end copy such
 * blocks into plain buffers without using the class.
 */
#include "src/util/HeapStringMulti.h"

#include <cstring>
#include <limits>
#include <new>

StringZZ::StringZZ() {
    Clear();
}

StringZZ::StringZZ(const char* block) {
    Set(block);
}

void StringZZ::Clear() {
    // Two NULs even when empty, so readers of the block find its end in the usual way.
    data_.assign(2, '\0');
    length_ = 0;
    count_ = 0;
    offsets_.clear();
}

void StringZZ::Set(const char* block) {
    if (block == nullptr) {
        Clear();
        return;
    }
    size_t length = 0;
    // Each step jumps over one item and its NUL; a NUL at the start of an item is the end of the
    // list.
    while (block[length] != '\0') {
        length += std::strlen(block + length) + 1;
    }
    // length now counts every item and its NUL; the list's length leaves the last NUL out.
    if (length == 0 || length - 1 > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        Clear();
        return;
    }
    data_.assign(block, block + length);
    data_.push_back('\0');
    // Example: the items "a" and "bc" take 2 + 3 = 5 bytes with their NULs, so length_ is 4 and
    // the block has 6 bytes.
    length_ = static_cast<int32_t>(length - 1);
    RebuildItems();
}

// Needs a block that ends in two NULs, because the walk stops only at an empty item.
void StringZZ::RebuildItems() {
    offsets_.clear();
    for (size_t at = 0; data_[at] != '\0'; at += std::strlen(&data_[at]) + 1) {
        offsets_.push_back(at);
    }
    count_ = static_cast<int32_t>(offsets_.size());
}

const char* StringZZ::GetItem(int32_t index) const {
    // The unsigned comparison covers both ends: -1 becomes 4294967295, which is above any count.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count_)) {
        return nullptr;
    }
    return &data_[offsets_[static_cast<size_t>(index)]];
}

int32_t StringZZ::GetItemLength(int32_t index) const {
    const char* item = GetItem(index);
    return item == nullptr ? 0 : static_cast<int32_t>(std::strlen(item));
}

int32_t StringZZ::Add(const char* text) {
    if (text == nullptr) {
        return -1;
    }
    const size_t length = std::strlen(text);
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return -1;
    }
    return AddN(text, static_cast<int32_t>(length));
}

int32_t StringZZ::AddN(const char* bytes, int32_t n) {
    // A NUL inside the bytes would split the item in two or end the list early, so it is refused.
    if (bytes == nullptr || n <= 0 || std::memchr(bytes, '\0', static_cast<size_t>(n)) != nullptr) {
        return -1;
    }
    // The first item adds only its own bytes; a later one also adds the separating NUL. With
    // length_ 4, adding 3 bytes gives 8.
    const int64_t newLength = count_ == 0 ? n : int64_t{length_} + 1 + n;
    // The 2 leaves room for the closing NULs, so the whole block's size also fits in int32_t.
    if (newLength > std::numeric_limits<int32_t>::max() - 2) {
        return -1;
    }
    // The new block is built beside the old one, so a failed reservation leaves the list as it
    // was, and bytes may point into the present block.
    std::vector<char> block;
    try {
        block.reserve(static_cast<size_t>(newLength) + 2);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (count_ > 0) {
        // length_ leaves out the last item's NUL, so it is put back as the separator.
        block.assign(data_.begin(), data_.begin() + length_);
        block.push_back('\0');
    }
    block.insert(block.end(), bytes, bytes + n);
    block.push_back('\0');
    block.push_back('\0');
    data_.swap(block);
    length_ = static_cast<int32_t>(newLength);
    // The old count is the new item's index, since items are added at the end.
    const int32_t index = count_;
    RebuildItems();
    return index;
}

void StringZZ::RemoveAt(int32_t index) {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count_)) {
        return;
    }
    // With one item begin is 0, so the step back to a preceding NUL below would have nothing to
    // take.
    if (count_ == 1) {
        Clear();
        return;
    }
    const size_t begin = offsets_[static_cast<size_t>(index)];
    const size_t itemLength = std::strlen(&data_[begin]);
    // Take the item with its NUL; the last item takes the NUL that separated it instead.
    const bool last = index == count_ - 1;
    // Example: removing "bc" from "a", "bc" has begin 2 and erases 3 bytes from offset 1. What
    // remains is "a" and two NULs, and length_ goes from 4 to 1.
    const size_t eraseFrom = last ? begin - 1 : begin;
    data_.erase(data_.begin() + static_cast<std::ptrdiff_t>(eraseFrom),
                data_.begin() + static_cast<std::ptrdiff_t>(eraseFrom + itemLength + 1));
    length_ -= static_cast<int32_t>(itemLength) + 1;
    RebuildItems();
}

size_t CopyMultiString(char* target, size_t targetSize, const char* source) {
    if (source == nullptr) {
        return 0;
    }
    size_t length = 0;
    while (source[length] != '\0') {
        length += std::strlen(source + length) + 1;
    }
    // An empty list needs one byte and returns 1, which tells it apart from the 0 of a failure.
    const size_t total = length + 1;
    if (target == nullptr || total > targetSize) {
        return 0;
    }
    std::memcpy(target, source, total);
    return total;
}

size_t CopyMultiStringN(char* target, size_t targetSize, const char* source, size_t n) {
    if (source == nullptr || target == nullptr || targetSize == 0) {
        return 0;
    }
    size_t used = 0;
    // The test against n comes first, so no byte at or past n is read.
    while (used < n && source[used] != '\0') {
        const void* end = std::memchr(source + used, '\0', n - used);
        if (end == nullptr) {
            break;
        }
        const size_t itemSize =
            static_cast<size_t>(static_cast<const char*>(end) - source) - used + 1;
        // The extra byte is kept for the final NUL. An item that does not fit ends the copy, so
        // target holds whole items only and the result may be a shortened list.
        if (used + itemSize + 1 > targetSize) {
            break;
        }
        used += itemSize;
    }
    if (used + 1 > targetSize) {
        return 0;
    }
    std::memcpy(target, source, used);
    target[used] = '\0';
    return used + 1;
}
