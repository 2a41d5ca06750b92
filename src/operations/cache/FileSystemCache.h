#pragma once
// A tree of remote directory listings: lookup by item or name, adding, removing and moving
// subtrees. Roots are kept in the order they were added; the cache owns them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/operations/cache/FileSystemCacheNode.h"

class FileSystemCache {
  public:
    // Names compare with case when this flag is set, else ignoring ASCII case.
    static constexpr uint32_t kCaseSensitive = 0x1;

    FileSystemCache() = default;
    virtual ~FileSystemCache() = default;
    FileSystemCache(const FileSystemCache&) = delete;
    FileSystemCache& operator=(const FileSystemCache&) = delete;

    bool SetFlags(uint32_t flags) {
        flags_ = flags;
        return true;
    }
    uint32_t GetFlags() const { return flags_; }

    // Negative, 0 or positive, by the case rule.
    int CompareNames(std::string_view a, std::string_view b) const;
    // Same attribute word and name (and, unless nameOnly, path); then reserved and special
    // entries match whatever their version, other items only with the same version. False when
    // either is missing.
    bool IsSameItem(const FileAttributes* a, const FileAttributes* b, bool nameOnly) const;

    // The first child of the node that is the same item by name; none without a node.
    FileSystemCacheNode* FindChild(const FileSystemCacheNode* node, const FileAttributes* item,
                                   size_t* index = nullptr) const;
    // The first child of the node (of the roots without one) with that name.
    FileSystemCacheNode* FindByName(const FileSystemCacheNode* node, std::string_view name) const;

    // A child of the parent, or a new root without one.
    FileSystemCacheNode* AddNode(FileSystemCacheNode* parent, const FileAttributes& item);
    // Frees the root and its subtree; false when there is no root at that index.
    bool RemoveRoot(size_t index);
    size_t GetRootCount() const { return roots_.size(); }
    FileSystemCacheNode* GetRoot(size_t index) const;

    // Frees what the out list held, then moves the node's children there in order (frees them
    // without a list); the node's flags become 0. False without a node.
    bool TakeChildren(FileSystemCacheNode* node, FileSystemCacheNodes* out);
    // For every node of the list that has children and matches a child of the node, that child
    // receives its children; the list is then freed. False without a node.
    bool MergeChildren(FileSystemCacheNode* node, FileSystemCacheNodes& nodes);
    static void DeleteNodes(FileSystemCacheNodes& nodes) { nodes.clear(); }

  private:
    FileSystemCacheNodes roots_;
    uint32_t flags_ = 0;
};
