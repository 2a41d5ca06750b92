/*
 * Searches and edits a forest of listing nodes with linear scans that return the first match.
 * FindByName and AddNode take a null node to mean the root level, while FindChild, TakeChildren
 * and MergeChildren give up on one. Children detached by TakeChildren can go back through
 * MergeChildren once the node is filled anew, so entries that still match keep their subtrees.
 * Returned pointers are borrowed and end with the node they name.
 */
#include "src/operations/cache/FileSystemCache.h"

#include <utility>

#include "YUtils/AsciiText.h"

int FileSystemCache::CompareNames(std::string_view a, std::string_view b) const {
    return (flags_ & kCaseSensitive) != 0 ? a.compare(b) : CompareTextNoCase(a, b);
}

bool FileSystemCache::IsSameItem(const FileAttributes* a, const FileAttributes* b,
                                 bool nameOnly) const {
    if (a == nullptr || b == nullptr || a->attributes != b->attributes ||
        CompareNames(a->GetName(), b->GetName()) != 0) {
        return false;
    }
    if (!nameOnly && CompareNames(a->GetPath(), b->GetPath()) != 0) {
        return false;
    }
    return a->IsReservedKind() || a->IsSpecialEntry() || a->version == b->version;
}

FileSystemCacheNode* FileSystemCache::FindChild(const FileSystemCacheNode* node,
                                                const FileAttributes* item, size_t* index) const {
    if (node == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < node->GetChildCount(); ++i) {
        FileSystemCacheNode* child = node->GetChild(i);
        // The path is left out, but the version still counts: an ordinary child of version 3 does
        // not match an item of version 4 under the same name.
        if (IsSameItem(&child->GetAttributes(), item, true)) {
            // Written only on a match, so the caller's index keeps its old value when nothing is
            // found.
            if (index != nullptr) {
                *index = i;
            }
            return child;
        }
    }
    return nullptr;
}

FileSystemCacheNode* FileSystemCache::FindByName(const FileSystemCacheNode* node,
                                                 std::string_view name) const {
    const size_t count = node != nullptr ? node->GetChildCount() : roots_.size();
    for (size_t i = 0; i < count; ++i) {
        FileSystemCacheNode* candidate = node != nullptr ? node->GetChild(i) : roots_[i].get();
        if (CompareNames(candidate->GetAttributes().GetName(), name) == 0) {
            return candidate;
        }
    }
    return nullptr;
}

FileSystemCacheNode* FileSystemCache::AddNode(FileSystemCacheNode* parent,
                                              const FileAttributes& item) {
    if (parent != nullptr) {
        return parent->AddChild(item);
    }
    // The vector holds pointers, so nodes handed out earlier stay valid when it grows.
    roots_.push_back(std::make_unique<FileSystemCacheNode>(item));
    return roots_.back().get();
}

bool FileSystemCache::RemoveRoot(size_t index) {
    if (index >= roots_.size()) {
        return false;
    }
    // Later roots move down by one: after removing index 1, the root that was at 2 answers to 1.
    roots_.erase(roots_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

FileSystemCacheNode* FileSystemCache::GetRoot(size_t index) const {
    return index < roots_.size() ? roots_[index].get() : nullptr;
}

bool FileSystemCache::TakeChildren(FileSystemCacheNode* node, FileSystemCacheNodes* out) {
    if (node == nullptr) {
        return false;
    }
    FileSystemCacheNodes taken = node->TakeChildren();
    // Only the flags are reset; the node's use count stays as it was.
    node->SetFlags(0);
    if (out != nullptr) {
        *out = std::move(taken);
    }
    return true;
}

bool FileSystemCache::MergeChildren(FileSystemCacheNode* node, FileSystemCacheNodes& nodes) {
    if (node == nullptr) {
        return false;
    }
    for (auto& listed : nodes) {
        // An entry without children must be skipped, because MoveChildren would replace the
        // match's own children with an empty list.
        if (listed == nullptr || listed->GetChildCount() == 0) {
            continue;
        }
        if (FileSystemCacheNode* match = FindChild(node, &listed->GetAttributes())) {
            match->MoveChildren(*listed);
        }
    }
    // Subtrees that found no match are still in the list and are freed here.
    nodes.clear();
    return true;
}
